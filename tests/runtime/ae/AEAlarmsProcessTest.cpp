// Alarms from the configuration database, seen by an A&E client in this process while the built
// program serves a database made from the template (AlarmDefinitionsDatabase.h): a tank level on a
// sine crossing HI and HI_HI and returning to normal, a pump written through DA going into alarm
// and back, queries, area filters, acknowledgement and refresh; and a register of the pymodbus slave
// crossing its limit while the program polls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "opc/OpcInterfaces.h"
#include "opc/opc_ae.h"
#include "platform/com/objbase.h"
#include "runtime/quarnel.h"
#include "tests/platform/oledb/OleDbTestSupport.h"
#include "tests/runtime/ae/AETestSupport.h"
#include "tests/runtime/ae/AlarmDefinitionsDatabase.h"
#include "tests/runtime/ae/AlarmItemFixture.h"
#include "tests/runtime/ae/ItemWriter.h"
#include "tests/runtime/ae/ServedProgram.h"
#include "tests/runtime/configload/ConfigurationTestSupport.h"
#include "tests/runtime/resources/ProductDatabase.h"
#include "tests/support/PymodbusSlave.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/TempRuntimeFolder.h"

namespace quarnel::test {
namespace {

constexpr WORD kHiMask = 0xF3;  // active, acknowledgement, sub-condition, severity, message, attributes

// The events a sink has received outside refreshes, in order.
std::vector<SEventCopy> Delivered(CRecordingEventSink* sink) {
  std::vector<SEventCopy> events;
  for (const SEventBatch& batch : sink->Batches())
    if (!batch.refresh) events.insert(events.end(), batch.events.begin(), batch.events.end());
  return events;
}

// The index of the first event after from that matches, once one has arrived; -1 at the back-stop.
template <class Match>
long WaitForEvent(CRecordingEventSink* sink, size_t from, Match match) {
  long found = -1;
  Eventually([&] {
    const std::vector<SEventCopy> events = Delivered(sink);
    for (size_t i = from; i < events.size(); ++i)
      if (match(events[i])) {
        found = static_cast<long>(i);
        return true;
      }
    return false;
  });
  return found;
}

// The program serving a database written by the test, and subscriptions of this process to it.
class ServedAlarmsTest : public ::testing::Test {
 protected:
  // A subscription delivering to a new sink, with the limit and digital attributes selected; its
  // refresh cookie.
  DWORD Subscribe(IOPCEventServer* server, CComPtr<IOPCEventSubscriptionMgt>& subscription,
                  CComPtr<CComObject<CRecordingEventSink>>& sink) {
    DWORD bufferTime = 0, maxSize = 0;
    EXPECT_EQ(server->CreateEventSubscription(TRUE, 50, 1000, 1, IID_IOPCEventSubscriptionMgt,
                                              reinterpret_cast<IUnknown**>(&subscription), &bufferTime, &maxSize),
              S_OK);
    DWORD limit[] = {kAttributeCurrentValue, kAttributeLimitValueExceeded, kAttributeNextLimit, kAttributePreviousLimit};
    DWORD digital[] = {kAttributeCurrentValue, kAttributeNormalState};
    EXPECT_EQ(subscription->SelectReturnedAttributes(kCategoryLimit, 4, limit), S_OK);
    EXPECT_EQ(subscription->SelectReturnedAttributes(kCategoryDigital, 2, digital), S_OK);
    sink = MakeAEObject<CRecordingEventSink>();
    return AdviseSink(subscription, sink);
  }

  TempRegistry m_registry;
  TempRuntimeFolder m_runtimeFolder;
  TempFolder m_folder;
  ChildProcess m_program;
};

class AEAlarmsProcessTest : public ServedAlarmsTest {
 protected:
  void SetUp() override {
    const std::string path = m_folder.File("Alarms.mdb");
    SAlarmDatabase options;
    options.simulatedLevel = true;
    const std::string written = WriteAlarmDefinitionsDatabase(path, options);
    ASSERT_TRUE(written.empty()) << written;
    ASSERT_TRUE(UseProductDatabase(path));
    ASSERT_NO_FATAL_FAILURE(StartServedProgram(m_program));
  }
};

HRESULT Acknowledge(IOPCEventServer* server, LPCWSTR source, LPCWSTR condition, const SEventCopy& event,
                    HRESULT* itemResult) {
  LPWSTR sources[] = {const_cast<LPWSTR>(source)};
  LPWSTR conditions[] = {const_cast<LPWSTR>(condition)};
  FILETIME activeTime = event.activeTime;
  DWORD cookie = event.cookie;
  HRESULT* errors = nullptr;
  const HRESULT hr = server->AckCondition(1, const_cast<LPWSTR>(L"operator"), const_cast<LPWSTR>(L"seen"), sources,
                                          conditions, &activeTime, &cookie, &errors);
  *itemResult = errors != nullptr ? errors[0] : E_FAIL;
  CoTaskMemFree(errors);
  return hr;
}

TEST_F(AEAlarmsProcessTest, ALevelOnASineAndAPumpWrittenThroughDAReachTheClient) {
  CComPtr<IOPCEventServer> server = ActivateEventServer();
  ASSERT_TRUE(server);
  CComPtr<IOPCEventSubscriptionMgt> subscription;
  CComPtr<CComObject<CRecordingEventSink>> sink;
  const DWORD cookie = Subscribe(server, subscription, sink);
  ASSERT_NE(cookie, 0u);
  // Subscriptions that pass only the level's areas, one each.
  const LPCWSTR areas[] = {L"P1.D1.F1", L"P1.D1", L"P1"};
  std::vector<CComPtr<IOPCEventSubscriptionMgt>> filtered(3);
  std::vector<CComPtr<CComObject<CRecordingEventSink>>> filteredSinks(3);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_NE(Subscribe(server, filtered[i], filteredSinks[i]), 0u);
    LPWSTR area = const_cast<LPWSTR>(areas[i]);
    ASSERT_EQ(filtered[i]->SetFilter(OPC_ALL_EVENTS, 0, nullptr, 1, 1000, 1, &area, 0, nullptr), S_OK) << i;
  }

  // The level's first activation of HI after an acknowledged state. A state still unacknowledged
  // from before this client came is acknowledged once it is back to normal (its active time then
  // stays until the next activation), and the next activation awaited.
  auto levelActivation = [](const SEventCopy& e) {
    return e.source == kLevelSource && (e.mask & OPC_CHANGE_ACTIVE_STATE) != 0 && e.subCondition == L"HI";
  };
  auto levelReturn = [](const SEventCopy& e) {
    return e.source == kLevelSource && (e.mask & OPC_CHANGE_ACTIVE_STATE) != 0 &&
           (e.state & OPC_CONDITION_ACTIVE) == 0;
  };
  long hi = WaitForEvent(sink, 0, levelActivation);
  ASSERT_GE(hi, 0) << m_program.Output();
  WORD hiMask = kHiMask;
  if (Delivered(sink)[static_cast<size_t>(hi)].mask != kHiMask) {
    const long back = WaitForEvent(sink, static_cast<size_t>(hi) + 1, levelReturn);
    ASSERT_GT(back, hi);
    // A return to normal keeps the severity it found (its own is 0): when that was HI's, the next
    // activation of HI leaves it unchanged.
    if (Delivered(sink)[static_cast<size_t>(back)].severity == 500) hiMask &= ~OPC_CHANGE_SEVERITY;
    HRESULT result = E_FAIL;
    EXPECT_EQ(Acknowledge(server, kLevelSource, L"LIMIT_EXCEEDED", Delivered(sink)[static_cast<size_t>(back)], &result),
              S_OK);
    EXPECT_EQ(result, S_OK);
    hi = WaitForEvent(sink, static_cast<size_t>(back) + 1, levelActivation);
    ASSERT_GT(hi, back);
  }
  const long hiHi = WaitForEvent(sink, static_cast<size_t>(hi) + 1, [](const SEventCopy& e) {
    return e.source == kLevelSource && e.subCondition == L"HI_HI";
  });
  ASSERT_GT(hiHi, hi);
  const long normal = WaitForEvent(sink, static_cast<size_t>(hiHi) + 1, levelReturn);
  ASSERT_GT(normal, hiHi);
  const std::vector<SEventCopy> events = Delivered(sink);
  const SEventCopy& hiEvent = events[static_cast<size_t>(hi)];
  EXPECT_EQ(hiEvent.mask, hiMask);
  EXPECT_EQ(hiEvent.state, OPC_CONDITION_ENABLED | OPC_CONDITION_ACTIVE);
  EXPECT_EQ(hiEvent.severity, 500u);
  EXPECT_EQ(hiEvent.message, L"Tank1 level high");
  EXPECT_EQ(hiEvent.condition, L"LIMIT_EXCEEDED");
  EXPECT_EQ(hiEvent.category, kCategoryLimit);
  EXPECT_TRUE(hiEvent.ackRequired);
  ASSERT_EQ(hiEvent.attributes.size(), 4u);
  EXPECT_EQ(NumberOf(hiEvent.attributes[1]), 50.0);
  EXPECT_EQ(NumberOf(hiEvent.attributes[2]), 80.0);
  EXPECT_EQ(NumberOf(hiEvent.attributes[3]), std::nullopt);
  const SEventCopy& hiHiEvent = events[static_cast<size_t>(hiHi)];
  EXPECT_NE(hiHiEvent.mask & OPC_CHANGE_SUBCONDITION, 0);
  EXPECT_EQ(hiHiEvent.mask & OPC_CHANGE_ACTIVE_STATE, 0);
  EXPECT_EQ(hiHiEvent.severity, 800u);
  EXPECT_EQ(hiHiEvent.message, L"Tank1 level very high");
  EXPECT_EQ(NumberOf(hiHiEvent.attributes[1]), 80.0);
  EXPECT_EQ(NumberOf(hiHiEvent.attributes[3]), 50.0);
  const SEventCopy& normalEvent = events[static_cast<size_t>(normal)];
  EXPECT_EQ(normalEvent.state & OPC_CONDITION_ACTIVE, 0);
  EXPECT_EQ(normalEvent.message, L"Tank1 level normal");
  EXPECT_LT(*NumberOf(normalEvent.attributes[0]), 80.0);

  // Queries of the level's conditions; its areas pass each area filter.
  DWORD count = 0;
  LPWSTR* names = nullptr;
  ASSERT_EQ(server->QuerySourceConditions(const_cast<LPWSTR>(kLevelSource), &count, &names), S_OK);
  EXPECT_EQ(TakeTexts(count, names), (std::vector<std::wstring>{L"LIMIT_EXCEEDED"}));
  OPCCONDITIONSTATE* state = nullptr;
  ASSERT_EQ(server->GetConditionState(const_cast<LPWSTR>(kLevelSource), const_cast<LPWSTR>(L"LIMIT_EXCEEDED"), 0,
                                      nullptr, &state),
            S_OK);
  EXPECT_NE(state->wState & OPC_CONDITION_ENABLED, 0);
  EXPECT_EQ(state->dwNumSCs, 4u);
  FreeConditionState(state);
  CoTaskMemFree(state);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_GE(WaitForEvent(filteredSinks[i], 0, [](const SEventCopy& e) { return e.source == kLevelSource; }), 0)
        << areas[i];

  // The pump, written by a DA client, goes into alarm and back.
  CItemWriter writer;
  ASSERT_EQ(writer.Connect({kPumpSource}), S_OK);
  const size_t beforePump = Delivered(sink).size();
  ASSERT_EQ(writer.Write(1), S_OK);
  const long running = WaitForEvent(sink, beforePump, [](const SEventCopy& e) {
    return e.source == kPumpSource && (e.state & OPC_CONDITION_ACTIVE) != 0;
  });
  ASSERT_GE(running, 0);
  ASSERT_EQ(writer.Write(0), S_OK);
  const long stopped = WaitForEvent(sink, static_cast<size_t>(running) + 1, [](const SEventCopy& e) {
    return e.source == kPumpSource && (e.state & OPC_CONDITION_ACTIVE) == 0;
  });
  ASSERT_GT(stopped, running);
  const SEventCopy pump = Delivered(sink)[static_cast<size_t>(running)];
  EXPECT_EQ(pump.condition, L"DIGITAL_EXCEPTION");
  EXPECT_EQ(pump.subCondition, L"Default");
  EXPECT_EQ(pump.message, L"Pump1 running");
  EXPECT_EQ(pump.severity, 600u);
  ASSERT_EQ(pump.attributes.size(), 2u);
  ASSERT_EQ(pump.attributes[0]->vt, VT_BOOL);
  EXPECT_EQ(pump.attributes[0]->boolVal, VARIANT_TRUE);
  ASSERT_EQ(pump.attributes[1]->vt, VT_BOOL);
  EXPECT_EQ(pump.attributes[1]->boolVal, VARIANT_FALSE) << "NORMAL STATE";
  EXPECT_EQ(Delivered(sink)[static_cast<size_t>(stopped)].message, L"Pump1 stopped");

  // The pump's activation acknowledged: one ACK_STATE event with the acknowledger; again: already.
  const SEventCopy latest = Delivered(sink)[static_cast<size_t>(stopped)];
  HRESULT result = E_FAIL;
  ASSERT_EQ(Acknowledge(server, kPumpSource, L"DIGITAL_EXCEPTION", latest, &result), S_OK);
  EXPECT_EQ(result, S_OK);
  const long acked = WaitForEvent(sink, static_cast<size_t>(stopped) + 1,
                                  [](const SEventCopy& e) { return e.source == kPumpSource; });
  ASSERT_GT(acked, stopped);
  const SEventCopy ackEvent = Delivered(sink)[static_cast<size_t>(acked)];
  EXPECT_EQ(ackEvent.mask, OPC_CHANGE_ACK_STATE);
  EXPECT_EQ(ackEvent.actor, L"operator");
  EXPECT_EQ(Acknowledge(server, kPumpSource, L"DIGITAL_EXCEPTION", latest, &result), S_FALSE);
  EXPECT_EQ(result, OPC_S_ALREADYACKED);

  // A refresh lists the active and the unacknowledged conditions: the level (acknowledgement
  // required) and the spare above its HI limit (the template's HI severity), not the pump.
  const size_t batches = sink->Batches().size();
  ASSERT_EQ(subscription->Refresh(cookie), S_OK);
  ASSERT_TRUE(Eventually([&] {
    const std::vector<SEventBatch> all = sink->Batches();
    return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(batches), all.end(),
                       [](const SEventBatch& b) { return b.refresh && b.last; });
  }));
  std::vector<SEventCopy> refreshed;
  const std::vector<SEventBatch> all = sink->Batches();
  for (auto it = all.begin() + static_cast<std::ptrdiff_t>(batches); it != all.end(); ++it)
    if (it->refresh) refreshed.insert(refreshed.end(), it->events.begin(), it->events.end());
  auto find = [&](LPCWSTR source) {
    return std::find_if(refreshed.begin(), refreshed.end(), [&](const SEventCopy& e) { return e.source == source; });
  };
  EXPECT_NE(find(kLevelSource), refreshed.end());
  ASSERT_NE(find(kSpareSource), refreshed.end());
  EXPECT_EQ(find(kSpareSource)->subCondition, L"HI");
  EXPECT_EQ(find(kSpareSource)->severity, 500u);
  EXPECT_EQ(find(kPumpSource), refreshed.end());

  filtered.clear();
  filteredSinks.clear();
  subscription.Release();
  server.Release();
  writer = CItemWriter();
  EXPECT_EQ(m_program.End(kBackstopMs), 0) << m_program.Output();
}

// A holding register of the pymodbus slave, polled by the program on a pseudo-terminal, with a
// limit definition: HI 5000 without acknowledgement. The register starts at 0x1002.
class AEModbusAlarmsProcessTest : public ServedAlarmsTest {
 protected:
  static constexpr int kWireAddress = 2;
  void SetUp() override {
    QUARNEL_REQUIRE_TOOLS(PymodbusSlave::MissingPrerequisite());
    const std::string failed = m_slave.Start("rtu");
    ASSERT_TRUE(failed.empty()) << failed;
    ASSERT_LE(m_slave.MasterPath().size(), 50u) << "Ports.FileName holds 50 characters";
    SProductDatabase database;
    database.portFile = m_slave.MasterPath();
    // Short waits for the stopped slave; no suspension while the test looks.
    database.readTimeout = 300;
    database.timeoutsToSuspend = 1000;
    database.items = {{"Level", "LocationType = 4, ModbusType = 3, StartingAddress = 3"}};
    const std::string path = m_folder.File("Modbus.mdb");
    std::string written = WriteProductDatabase(path, database);
    ASSERT_TRUE(written.empty()) << written;
    Write(path,
          "INSERT INTO LimitAlarmDefinitions (ID, ParentID, Name, Sequence, UpdateRate, ReturnToNormalEnable, "
          "ReturnToNormalMessageBody, Deadband, LoLoEnable, LoEnable, HiEnable, HiValue, HiMessageBody, HiSeverity, "
          "HiAckRequired, HiHiEnable) VALUES (300, 1, 'Register', 0, 0.1, -1, 'register normal', 0, 0, 0, -1, 5000, "
          "'register high', 700, 0, 0);"
          "UPDATE DataItemsRoot SET GenerateAlarms = -1, LimitAlarmDefinition = 300, MessagePrefix = 'Tank2' "
          "WHERE ID = 1;");
    ASSERT_TRUE(UseProductDatabase(path));
    ASSERT_NO_FATAL_FAILURE(StartServedProgram(m_program));
  }

  PymodbusSlave m_slave;
};

TEST_F(AEModbusAlarmsProcessTest, TheRegisterCrossesHiAndBackAndAStoppedSlaveChangesOnlyTheQuality) {
  const std::wstring source = ProductItemID("Level");
  CComPtr<IOPCEventServer> server = ActivateEventServer();
  ASSERT_TRUE(server);
  CComPtr<IOPCEventSubscriptionMgt> subscription;
  CComPtr<CComObject<CRecordingEventSink>> sink;
  ASSERT_NE(Subscribe(server, subscription, sink), 0u);
  auto ofLevel = [&](auto match) { return [&, match](const SEventCopy& e) { return e.source == source && match(e); }; };

  // The first value read (0x1002, below HI) may come before the subscription; the crossing comes after it.
  const long first = -1;
  ASSERT_TRUE(m_slave.SetHoldingRegister(kWireAddress, 6000));
  const long high = WaitForEvent(sink, 0,
                                 ofLevel([](const SEventCopy& e) { return (e.mask & OPC_CHANGE_ACTIVE_STATE) != 0; }));
  ASSERT_GT(high, first);
  const SEventCopy highEvent = Delivered(sink)[static_cast<size_t>(high)];
  EXPECT_EQ(highEvent.subCondition, L"HI");
  EXPECT_EQ(highEvent.state, OPC_CONDITION_ENABLED | OPC_CONDITION_ACTIVE | OPC_CONDITION_ACKED)
      << "no acknowledgement required";
  EXPECT_EQ(highEvent.severity, 700u);
  EXPECT_EQ(highEvent.message, L"Tank2 register high");
  EXPECT_EQ(NumberOf(highEvent.attributes[0]), 6000.0);
  EXPECT_EQ(NumberOf(highEvent.attributes[1]), 5000.0);

  ASSERT_TRUE(m_slave.SetHoldingRegister(kWireAddress, 4000));
  const long normal = WaitForEvent(sink, static_cast<size_t>(high) + 1,
                                   ofLevel([](const SEventCopy& e) { return (e.mask & OPC_CHANGE_ACTIVE_STATE) != 0; }));
  ASSERT_GT(normal, high);
  const SEventCopy normalEvent = Delivered(sink)[static_cast<size_t>(normal)];
  EXPECT_EQ(normalEvent.state & OPC_CONDITION_ACTIVE, 0);
  EXPECT_EQ(normalEvent.message, L"Tank2 register normal");
  EXPECT_EQ(NumberOf(normalEvent.attributes[0]), 4000.0);

  // Into alarm again, then the slave goes quiet: the quality changes, the alarm stays as it was.
  ASSERT_TRUE(m_slave.SetHoldingRegister(kWireAddress, 7000));
  const long again = WaitForEvent(sink, static_cast<size_t>(normal) + 1,
                                  ofLevel([](const SEventCopy& e) { return (e.mask & OPC_CHANGE_ACTIVE_STATE) != 0; }));
  ASSERT_GT(again, normal);
  m_slave.StopSlave();
  const long quiet = WaitForEvent(sink, static_cast<size_t>(again) + 1,
                                  ofLevel([](const SEventCopy& e) { return (e.mask & OPC_CHANGE_QUALITY) != 0; }));
  ASSERT_GT(quiet, again);
  const std::vector<SEventCopy> events = Delivered(sink);
  for (size_t i = static_cast<size_t>(again) + 1; i < events.size(); ++i)
    if (events[i].source == source) {
      EXPECT_EQ(events[i].mask, OPC_CHANGE_QUALITY) << i;
    }
  const SEventCopy quietEvent = events[static_cast<size_t>(quiet)];
  EXPECT_NE(quietEvent.quality & OPC_QUALITY_MASK, OPC_QUALITY_GOOD);
  EXPECT_EQ(quietEvent.subCondition, L"HI");
  EXPECT_NE(quietEvent.state & OPC_CONDITION_ACTIVE, 0);
  EXPECT_EQ(NumberOf(quietEvent.attributes[0]), 7000.0);

  subscription.Release();
  server.Release();
  EXPECT_EQ(m_program.End(kBackstopMs), 0) << m_program.Output();
}

}  // namespace
}  // namespace quarnel::test
