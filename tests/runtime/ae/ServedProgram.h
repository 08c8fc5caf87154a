#pragma once
// The built program serving the database the test named in its registry, for A&E clients in the
// test's own process, which reach it through ActivateEventServer (AETestSupport.h).

#include <gtest/gtest.h>

#include <string>

#include "opc/OpcInterfaces.h"
#include "platform/com/objbase.h"
#include "runtime/quarnel.h"
#include "tests/support/BuildTree.h"
#include "tests/support/Eventually.h"
#include "tests/support/PymodbusSlave.h"

namespace quarnel::test {

// Registers the program, starts it and waits until it serves (a fatal failure otherwise).
inline void StartServedProgram(ChildProcess& program) {
  const std::string path = FromBuildFolder(QUARNEL_PROGRAM_PATH);
  ChildProcess registration;
  ASSERT_TRUE(registration.Start({path, "-RegServer"}, true));
  ASSERT_EQ(registration.Wait(kBackstopMs), 0) << registration.Output();
  ASSERT_TRUE(program.Start({path}, true));
  ASSERT_TRUE(program.WaitForLine("Quarnel serves", kBackstopMs)) << program.Output();
  RegisterOpcInterfaceDescriptions();
}

}  // namespace quarnel::test
