// The kit brought up with no screen and no sound card, for the tools, tests and
// fuzz targets that drive the game in-process.
#pragma once

// Dummy video and audio drivers, software drawing at 1024 x 768 into the screen
// buffer. Returns false when the kit did not start.
bool StartHeadlessKit();
