// The main thread's floating-point environment: round to nearest, with invalid operations,
// division by zero and overflow trapping so that a fault in the program's own arithmetic stops
// it where it happens instead of turning into noise.
#pragma once

void setMainThreadFloatingPoint();
