#include "engine/WakeEventApi.h"

const WakeEventApi& KernelWakeEventApi() {
  static const WakeEventApi table = {CreateEventW, SetEvent, WaitForSingleObject};
  return table;
}
