#include "app/main_thread_traps.h"

#include <cfenv>

namespace {

constexpr int mainThreadTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

} // namespace

void setMainThreadFloatingPoint()
{
    fesetenv(FE_DFL_ENV);
    fesetround(FE_TONEAREST);
    // Denormal, underflow and inexact results stay quiet.
    feenableexcept(mainThreadTraps);
}
