#include "database/uDBManager.h"
