// Frame pacing arithmetic (see pacing.h).
#include "App/skel/sdl/pacing.h"

void PacerSetUp(FramePacer *pacer, int32_t maxFrameRate)
{
    if (maxFrameRate <= 0) {
        pacer->step = 0;
        return;
    }
    if (pacer->step == 0) {
        // In double: in float, three thirds of 1000 / 120 add up to just below 1 and the
        // longer period would come one frame late.
        const double period = 1000.0 / double(maxFrameRate);
        pacer->step = uint32_t(period);
        pacer->fraction = float(period - double(pacer->step));
    }
}

uint64_t PacerNextDeadline(const FramePacer *pacer, uint64_t lastFrameTime)
{
    return lastFrameTime + pacer->carry + pacer->step + 1;
}

bool PacerFrameDue(const FramePacer *pacer, uint64_t lastFrameTime, uint64_t now)
{
    return now >= PacerNextDeadline(pacer, lastFrameTime);
}

void PacerAdvance(FramePacer *pacer, uint64_t *lastFrameTime)
{
    *lastFrameTime += pacer->step + pacer->carry;
    pacer->accumulator += pacer->fraction;
    if (pacer->accumulator >= 1.0f) {
        pacer->carry = 1;
        pacer->accumulator -= 1.0f;
    } else {
        pacer->carry = 0;
    }
}
