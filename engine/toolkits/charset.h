// Raster charset: screen text from the built-in raster font.
#pragma once

int CharsetOpen();
void CharsetClose();
