#include "database/uDbDialect.h"
