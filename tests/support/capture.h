// Captures what a call writes to stderr (the kit's console echo).
#pragma once

#include <functional>
#include <string>

std::string CaptureStderr(const std::function<void()>& f);
