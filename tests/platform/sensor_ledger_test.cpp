// The reference ledger of the simulated sensor runtime.
#include <string>

#include "sensor_fixture.h"

namespace {

using tzsim::sensor::LedgerObject;

// Adds nothing to SensorTest; it only gives these ledger tests their own suite name.
class SensorLedger : public SensorTest {};

// Matches on a fragment of any recorded problem, so the tests don't depend on the full wording of
// a message; an empty problem list gives false.
bool problem_mentions(const std::string& what) {
  for (const std::string& p : tzsim::sensor::ledger_problems())
    if (p.find(what) != std::string::npos) return true;
  return false;
}

TEST_F(SensorLedger, DefaultSensorIsSharedWhileHeldAndFreedAtZero) {
  IKinectSensor* a = nullptr;
  IKinectSensor* b = nullptr;
  ASSERT_EQ(GetDefaultKinectSensor(&a), S_OK);
  ASSERT_EQ(GetDefaultKinectSensor(&b), S_OK);
  // Both calls must hand back one shared sensor object, which is why the ledger shows a single
  // record holding two references.
  EXPECT_EQ(a, b);
  LedgerObject rec;
  ASSERT_TRUE(tzsim::sensor::ledger_lookup(a, rec));
  EXPECT_EQ(rec.interface_name, "IKinectSensor");
  EXPECT_EQ(rec.references, 2u);
  EXPECT_EQ(tzsim::sensor::outstanding_references(), 2);
  // Kept so the sensor made after the free can be told apart from this one.
  uint64_t first_id = rec.id;

  EXPECT_EQ(b->Release(), 1u);
  EXPECT_EQ(a->Release(), 0u);
  // The lookup still succeeds after the count reaches zero, because the ledger keeps a freed
  // object's record under its old address.
  ASSERT_TRUE(tzsim::sensor::ledger_lookup(a, rec));
  EXPECT_TRUE(rec.freed);
  // The first call creates the object with its one reference and the second call adds one, so
  // add_refs is 1 while the two releases bring references from 2 to 0.
  EXPECT_EQ(rec.add_refs, 1u);
  EXPECT_EQ(rec.releases, 2u);

  // Once freed, the next request makes a new sensor object.
  IKinectSensor* c = nullptr;
  ASSERT_EQ(GetDefaultKinectSensor(&c), S_OK);
  ASSERT_TRUE(tzsim::sensor::ledger_lookup(c, rec));
  // Ids are compared rather than addresses, because the new sensor may be allocated at the freed
  // one's address.
  EXPECT_NE(rec.id, first_id);
  release(c);
}

// The mapper and the body source each hold a reference to their sensor, so dropping the caller's
// own reference neither frees nor closes it.
TEST_F(SensorLedger, ObjectsKeepTheirSensorAliveUntilTheyGo) {
  IKinectSensor* sensor = open_sensor();
  ICoordinateMapper* mapper = nullptr;
  IBodyFrameSource* bodies = nullptr;
  ASSERT_EQ(sensor->get_CoordinateMapper(&mapper), S_OK);
  ASSERT_EQ(sensor->get_BodyFrameSource(&bodies), S_OK);
  const void* sensor_address = sensor;
  release(sensor);

  LedgerObject rec;
  ASSERT_TRUE(tzsim::sensor::ledger_lookup(sensor_address, rec));
  EXPECT_FALSE(rec.freed);
  // These two references belong to the mapper and the body source.
  EXPECT_EQ(rec.references, 2u);
  CameraIntrinsics ci{};
  EXPECT_EQ(mapper->GetDepthCameraIntrinsics(&ci), S_OK);
  EXPECT_TRUE(tzsim::sensor::sensor_open());

  release(mapper);
  release(bodies);
  ASSERT_TRUE(tzsim::sensor::ledger_lookup(sensor_address, rec));
  // Only the release of the last child brings the sensor's count to zero.
  EXPECT_TRUE(rec.freed);
  // A sensor let go while open is closed.
  EXPECT_FALSE(tzsim::sensor::sensor_open());
}

TEST_F(SensorLedger, TheMapperIsOneObjectWhileItLives) {
  IKinectSensor* sensor = open_sensor();
  ICoordinateMapper* m1 = nullptr;
  ICoordinateMapper* m2 = nullptr;
  ASSERT_EQ(sensor->get_CoordinateMapper(&m1), S_OK);
  ASSERT_EQ(sensor->get_CoordinateMapper(&m2), S_OK);
  EXPECT_EQ(m1, m2);
  release(m1);
  release(m2);
  ASSERT_EQ(sensor->get_CoordinateMapper(&m1), S_OK);
  LedgerObject rec;
  ASSERT_TRUE(tzsim::sensor::ledger_lookup(m1, rec));
  EXPECT_FALSE(rec.freed);
  EXPECT_EQ(rec.references, 1u);
  release(m1);
  release(sensor);
}

TEST_F(SensorLedger, MisuseOfAFreedObjectIsReportedNotFatal) {
  IKinectSensor* sensor = nullptr;
  ASSERT_EQ(GetDefaultKinectSensor(&sensor), S_OK);
  ASSERT_EQ(sensor->Release(), 0u);
  // A normal final release records no problem; only the later misuse below does.
  EXPECT_TRUE(tzsim::sensor::ledger_problems().empty());

  EXPECT_EQ(sensor->Release(), 0u);
  EXPECT_TRUE(problem_mentions("Release on freed IKinectSensor"));
  EXPECT_EQ(sensor->AddRef(), 0u);
  EXPECT_TRUE(problem_mentions("AddRef on freed IKinectSensor"));
  EXPECT_EQ(sensor->Open(), E_UNEXPECTED);
  EXPECT_TRUE(problem_mentions("IKinectSensor::Open called on freed IKinectSensor"));
  // The calls on the freed object change no counts: Release and AddRef return 0, and outstanding
  // references stay at zero.
  EXPECT_EQ(tzsim::sensor::outstanding_references(), 0);
  EXPECT_FALSE(tzsim::sensor::sensor_open());
}

// Asking for IID_IUnknown returns the same object with one more reference, so two are outstanding
// until that reference is released.
TEST_F(SensorLedger, QueryInterfaceAnswersIUnknownWithAReference) {
  IKinectSensor* sensor = nullptr;
  ASSERT_EQ(GetDefaultKinectSensor(&sensor), S_OK);
  void* unknown = nullptr;
  ASSERT_EQ(sensor->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(sensor));
  EXPECT_EQ(tzsim::sensor::outstanding_references(), 2);
  static_cast<IUnknown*>(unknown)->Release();

  const IID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // Set to a non-null value first, so the test can see that a failed query clears it.
  void* out = &unknown;
  EXPECT_EQ(sensor->QueryInterface(other, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(sensor->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  release(sensor);
}

TEST_F(SensorLedger, FreeingWithOpenSubscriptionsIsReportedAndClosesThem) {
  // Taken as a baseline because other event handles may already be open before this test.
  size_t handles = tzsim::open_event_handles();
  IKinectSensor* sensor = open_sensor();
  WAITABLE_HANDLE h = 0;
  ASSERT_EQ(sensor->SubscribeIsAvailableChanged(&h), S_OK);
  EXPECT_EQ(tzsim::open_event_handles(), handles + 1);
  // The subscription is deliberately left open, so freeing the sensor must report it and close its
  // event, which is why the later wait fails.
  release(sensor);
  EXPECT_TRUE(problem_mentions("IKinectSensor#"));
  EXPECT_TRUE(problem_mentions("subscription"));
  EXPECT_EQ(tzsim::sensor::open_subscriptions(), 0u);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(h), 0), WAIT_FAILED);
}

}  // namespace
