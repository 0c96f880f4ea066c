// Placeholder: the portable port with its watcher hand-over goes here.
#include "serial/serial_port.h"
