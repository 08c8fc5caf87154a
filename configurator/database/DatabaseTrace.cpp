#include "configurator/database/DatabaseTrace.h"

#include "platform/trace/TraceSink.h"

void DatabaseTrace(const std::string& text) {
  platform::trace::TraceSink::Instance().Write("", "QuarnelConfigurator: " + text);
}
