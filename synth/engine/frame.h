// The frame loop: once per frame the control work, then the sound of every channel into the
// main mix and the master chain over it.
#pragma once

struct Synth;

// Modulation, parameter sets and envelope/LFO steps of every active voice, every channel
// strip and the speech sequencer; frees the voices whose amplitude envelope has ended.
void controlUpdate(Synth& synth);
// Renders frameLength sample frames into the main mix and takes the level meters.
void renderFrame(Synth& synth);
