#include "tests/host/PluginHost.h"
