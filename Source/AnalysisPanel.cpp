#include "AnalysisPanel.h"
