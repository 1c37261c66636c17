// Frame pacing of the main loop: a step of 1000 / R ms computed once, its fraction carried from
// frame to frame so that the average period is exact (8, 8, 9 ms at 120 fps), the deadline
// advanced by whole periods. Pure arithmetic on an injected clock; no platform calls.
#pragma once

#include <cstdint>

struct FramePacer {
    uint32_t step;        // whole milliseconds of one period; 0 until set up
    float fraction;       // 1000 / R - step
    float accumulator;    // fractions carried so far
    uint32_t carry;       // 1 when the next period is one millisecond longer
};

// Computes the step once for a rate above 0; a rate of 0 (unlimited) clears it, so a changed
// rate takes effect after the rate has been 0 for one pass.
void PacerSetUp(FramePacer *pacer, int32_t maxFrameRate);

// The time at which the next frame is due: the first millisecond after the current period.
uint64_t PacerNextDeadline(const FramePacer *pacer, uint64_t lastFrameTime);

// True when now lies strictly after the current period.
bool PacerFrameDue(const FramePacer *pacer, uint64_t lastFrameTime, uint64_t now);

// Moves the deadline on by one period (the previous carry included) and carries the fraction.
void PacerAdvance(FramePacer *pacer, uint64_t *lastFrameTime);
