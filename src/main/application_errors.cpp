#include "main/application_errors.h"
