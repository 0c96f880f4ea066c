#include "main/main_form.h"
