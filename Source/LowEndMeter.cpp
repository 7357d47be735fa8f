#include "LowEndMeter.h"
