#include "database/uXDS.h"
