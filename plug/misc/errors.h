#pragma once
// (Moved: plug/run/errors.h.)
#include "plug/run/errors.h"
