#include "shell/RelayApplication.h"

K_APPLICATION_ENTRY(RelayApplication)
