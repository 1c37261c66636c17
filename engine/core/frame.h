// Frames: the hierarchy of transforms that objects hang on.
#pragma once

struct Frame;

Frame *FrameCreate();
int FrameDestroy(Frame *frame);
