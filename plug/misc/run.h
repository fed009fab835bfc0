#pragma once
// (Moved: plug/run/run.h.)
#include "plug/run/run.h"
