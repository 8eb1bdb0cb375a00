#pragma once
// Moved to the test-support library.
#include "aw/testing/wine_path.hpp"
