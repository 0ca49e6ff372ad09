// The project's device resolved against the device library, and the run
// information a build without a connected device takes from its firmware file.
#include "BuildProcessTestSupport.h"

#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "devices/DeviceExchange.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace buildtest;

namespace {

using TargetFirmwareTest = BuildProjectTest;

// The three arguments are outputs. They start as "f", "m" and "w", so the ORVSIM names found
// afterwards can only come from the call. A resolve that succeeds also registers no message.
TEST_F(TargetFirmwareTest, DeviceModelResolution) {
  AnsiString family = "f", model = "m", firmware = "w";
  ASSERT_EQ(GetAppSupport()->ResolveDeviceModel(family, model, firmware), 0);
  EXPECT_EQ(family, "ORVSIM");
  EXPECT_EQ(model, "ORVSIM-1");
  EXPECT_EQ(firmware, "ORVSIM");
  EXPECT_TRUE(Messages().empty());

  struct Case {
    const char* familyName;
    const char* modelName;
    int result;
  };
  // Family is judged before model. An empty family gives 35026 and an unknown one 35025, and
  // "orvsim" counts as unknown although its model is right, so case matters here. Once the family
  // is found, an empty model gives 35027 and an unknown one 35271.
  const Case cases[] = {
      {"", "", 35026}, {"NOPE", "", 35025}, {"orvsim", "ORVSIM-1", 35025}, {"ORVSIM", "", 35027},
      {"ORVSIM", "ORVSIM-9", 35271},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.familyName) + "/" + c.modelName);
    // Drops the messages of the previous pass. Without it the count of one below would include the
    // codes of earlier cases.
    TErrorMsgsMan::FreeInstance();
    device->Data.DeviceFamily = c.familyName;
    device->Data.DeviceModel = c.modelName;
    // A failed resolve must leave its outputs alone. Joining the three strings checks them
    // together: three times "kept" shows that none was written.
    family = model = firmware = "kept";
    EXPECT_EQ(GetAppSupport()->ResolveDeviceModel(family, model, firmware), c.result);
    EXPECT_EQ(family + model + firmware, "keptkeptkept");
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, c.result);
    EXPECT_EQ(messages[0].item, static_cast<std::uint32_t>(device->Id));
    // The same failure met again in one build is listed once.
    GetAppSupport()->ResolveDeviceModel(family, model, firmware);
    EXPECT_EQ(Messages().size(), 1u);
  }

  // No device: the hardware folder's id, or 0 without a folder.
  TErrorMsgsMan::FreeInstance();
  THardware* hardware = THardware::GetCurrent();
  // With no current device there is no device id to report, so the message is registered for the
  // hardware folder.
  hardware->CurrentDevice = 0;
  EXPECT_EQ(GetAppSupport()->ResolveDeviceModel(family, model, firmware), 35023);
  EXPECT_EQ(Messages()[0].item, static_cast<std::uint32_t>(hardware->Id));
}

TEST_F(TargetFirmwareTest, RunInformationFromTheFirmwareFileName) {
  struct Case {
    const char* file;
    int error;
    std::uint16_t deviceId, firmwareId;
    std::uint32_t version, vendor;
  };
  // The name is read as family, vendor, type and version between dashes, ignoring case, and text
  // after the version is ignored. "orvsim-3-g1std_m4_f-0012.DFF" gives vendor 3 and version 12.
  // Vendors 1 and 16 pass while 0 and 17 give 35021. Version 9999 passes while 0, 10000 and "v1"
  // give 35137. A missing type gives 35138 like an unknown one, and a wrong extension gives 35026
  // like a foreign family.
  const Case cases[] = {
      {"ORVSIM-1-G1STD_M4_F-0001.dff", 0, kOrvsimDeviceId, kOrvsimFirmwareId, 1, 1},
      {"orvsim-3-g1std_m4_f-0012.DFF", 0, kOrvsimDeviceId, kOrvsimFirmwareId, 12, 3},
      {"ORVSIM-16-G1STD_M4_F-9999-extra.dff", 0, kOrvsimDeviceId, kOrvsimFirmwareId, 9999, 16},
      {"OTHER-1-G1STD_M4_F-0001.dff", 35026, 0, 0, 0, 0},
      {"ORVSIM-0-G1STD_M4_F-0001.dff", 35021, 0, 0, 0, 0},
      {"ORVSIM-17-G1STD_M4_F-0001.dff", 35021, 0, 0, 0, 0},
      {"ORVSIM-1-G1XX_M4_F-0001.dff", 35138, 0, 0, 0, 0},
      {"ORVSIM-1-G1STD_M4_F-0000.dff", 35137, 0, 0, 0, 0},
      {"ORVSIM-1-G1STD_M4_F-10000.dff", 35137, 0, 0, 0, 0},
      {"ORVSIM-1-G1STD_M4_F-v1.dff", 35137, 0, 0, 0, 0},
      {"ORVSIM-1.dff", 35138, 0, 0, 0, 0},
      {"ORVSIM-1-G1STD_M4_F-0001.bin", 35026, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TErrorMsgsMan::FreeInstance();
    const fs::path file = dir / "fw" / c.file;
    fs::create_directories(file.parent_path());
    // The content is a single "x", so the run information can only come from the name. The
    // temporary stream closes at the end of the statement, before the file is looked for.
    std::ofstream(file) << "x";
    device->Data.FirmwareFile = file.string();
    // No case expects -2, so a call that left the error unset would fail the comparison, even
    // where 0 is expected.
    int error = -2;
    std::unique_ptr<TDeviceRunInfo> info(GetAppSupport()->GetTargetFirmware(error));
    EXPECT_EQ(error, c.error);
    if (c.error) {
      EXPECT_EQ(info, nullptr);
      // A bad file name is registered for the resource, while a file that can't be had is
      // registered for the device.
      EXPECT_EQ(Messages(), (std::vector<Registered>{{static_cast<std::uint32_t>(resource->Id), c.error, ""}}));
      continue;
    }
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Name, "RtInfo");
    EXPECT_EQ(info->Data.deviceId, c.deviceId);
    EXPECT_EQ(info->Data.firmwareId, c.firmwareId);
    EXPECT_EQ(info->Data.firmwareVersion, c.version);
    EXPECT_EQ(info->Data.vendorId, c.vendor);
    // Family and type come back in upper case even when the file name has them in lower case.
    EXPECT_EQ(info->Data.familyName, "ORVSIM");
    EXPECT_EQ(info->Data.firmwareTypeText, "G1STD_M4_F");
    EXPECT_EQ(info->Data.deviceAddress, 255);
    EXPECT_TRUE(Messages().empty());
  }
}

// The returned error is 35135 whatever went wrong. The actual reason is found only in the
// registered message.
TEST_F(TargetFirmwareTest, NoFileToReadRegistersForTheDevice) {
  struct Case {
    const char* name;
    std::function<void(THardwareDeviceData&)> arrange;
    int registered;
    std::uint32_t item;  // 1: the device
  };
  const Case cases[] = {
      {"named file missing", [](THardwareDeviceData& d) { d.FirmwareFile = "/nonexistent/ORVSIM-1-G1STD_M4_F-0001.dff"; },
       35024, 1},
      {"relative name missing beside the program too",
       [](THardwareDeviceData& d) { d.FirmwareFile = "firmwares/none/ORVSIM-1-G1STD_M4_F-0001.dff"; }, 35024, 1},
      {"nothing named, selection cancelled", [](THardwareDeviceData& d) { d.FirmwareFile.clear(); }, 35085, 1},
      {"device unresolved", [](THardwareDeviceData& d) { d.DeviceModel = "ORVSIM-9"; }, 35271, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TErrorMsgsMan::FreeInstance();
    // The cases share one device, so the model is set back before each arrangement. The file name
    // carries over: the last case runs with the name cleared by the one before, and since 35271 is
    // registered and not 35085, the device is resolved before a file is asked for.
    device->Data.DeviceModel = "ORVSIM-1";
    c.arrange(device->Data);
    // What an earlier message (the transport library's) left in the parameter.
    SetMessageParam(0, "/opt/KV7ZelTransportN7.dll");
    int error = 0;
    EXPECT_EQ(GetAppSupport()->GetTargetFirmware(error), nullptr);
    EXPECT_EQ(error, 35135);
    EXPECT_EQ(MessageIds(), std::vector<int>{c.registered});
    EXPECT_EQ(Messages()[0].item, static_cast<std::uint32_t>(device->Id));
    // The text must show the path that was looked for, so the parameter has to be set anew for
    // this message.
    if (c.registered == 35024) {
      const std::string text = Messages()[0].text;
      EXPECT_NE(text.find(device->Data.FirmwareFile), std::string::npos) << text;
      EXPECT_EQ(text.find("KV7ZelTransportN7"), std::string::npos) << text;
    }
  }
  // The device exchange's answer is the same road, and the item stays its own.
  TErrorMsgsMan::FreeInstance();
  device->Data.DeviceModel = "ORVSIM-1";
  const fs::path file = dir / (std::string(kShippedImageName));
  std::ofstream(file) << "x";
  device->Data.FirmwareFile = file.string();
  int error = -1;
  // This pointer is not freed here, unlike the results of GetAppSupport(), which the tests hold in
  // a unique_ptr.
  TDeviceRunInfo* borrowed = DeviceExchange().GetTargetFirmware(error);
  ASSERT_NE(borrowed, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(borrowed->Data.firmwareVersion, 1u);
}

// A shipped project names the program's own firmware by a relative name,
// which holds wherever the program is installed.
TEST_F(TargetFirmwareTest, ARelativeNameIsOneOfTheProgramsOwnFirmwareFiles) {
  // The process id keeps test runs going on at the same time from sharing, and then deleting, one
  // folder beside the program.
  const std::string folder = "fw-relative-" + std::to_string(getpid()) + "/";
  const fs::path file = fs::path(ToOsPath(GetExeFolder())) / folder / kShippedImageName;
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
  device->Data.FirmwareFile = folder + kShippedImageName;
  int error = -1;
  std::unique_ptr<TDeviceRunInfo> info(GetAppSupport()->GetTargetFirmware(error));
  // Removed before the assertions, because a failed ASSERT leaves the test at once and the folder
  // would stay beside the program. The result is already in memory.
  fs::remove_all(file.parent_path());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(info->Data.firmwareVersion, 1u);
}

}  // namespace

namespace {

// Without a firmware named on the device a build takes the installation's
// own for the family, its newest version, and asks nobody; only an
// installation without one asks, in its family's folder, and the choice is
// the device's from then on.
TEST_F(TargetFirmwareTest, TheInstallationsFirmwareServesWithoutAQuestion) {
  int asked = 0;
  AnsiString askedIn;
  AnsiString answer;
  // The hook stands in for the question to the user. While answer is empty it returns 35085, as
  // for a cancelled selection, so a question asked in the first half would make the build fail.
  SetSelectFirmwareHook([&](const AnsiString&, const AnsiString&, const AnsiString& folder, AnsiString& file) {
    ++asked;
    askedIn = folder;
    file = answer;
    return answer.empty() ? 35085 : 0;
  });
  fs::create_directories(FirmwareFolder());
  // Versions 1 and 3 compete and 3 must win. The other two names carry higher numbers, 9 for
  // another family and 7 with another extension, so a looser filter would show up as a wrong
  // version.
  for (const char* name : {"ORVSIM-1-G1STD_M4_F-0001.dff", "ORVSIM-1-G1STD_M4_F-0003.dff", "OTHER-1-G1STD_M4_F-0009.dff",
                           "ORVSIM-1-G1STD_M4_F-0007.txt"})
    std::ofstream(FirmwareFolder() / name) << "x";
  device->Data.FirmwareFile.clear();
  // Clears the flag so that IsModified() further down can be put down to storing the user's
  // choice.
  device->SetModified(false);
  int error = -1;
  std::unique_ptr<TDeviceRunInfo> info(GetAppSupport()->GetTargetFirmware(error));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(info->Data.firmwareVersion, 3u);
  EXPECT_EQ(asked, 0);
  // The firmware found in the installation is used for this build but not written to the device,
  // so a newer version added later can still be picked up.
  EXPECT_TRUE(device->Data.FirmwareFile.empty());

  // None there: the question opens in the family's folder; the choice stays.
  fs::remove_all(FirmwareFolder());
  // The folder exists again but is empty, which leaves the build nothing to pick and forces the
  // question.
  fs::create_directories(FirmwareFolder());
  const fs::path chosen = dir / "mine" / kShippedImageName;
  fs::create_directories(chosen.parent_path());
  std::ofstream(chosen) << "x";
  answer = chosen.string();
  info.reset(GetAppSupport()->GetTargetFirmware(error));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(asked, 1);
  // Appending "" gives the expected path a trailing separator, and normalising both sides keeps
  // differences in spelling from failing the comparison.
  EXPECT_EQ(fs::path(askedIn.c_str()).lexically_normal(), (FirmwareFolder() / "").lexically_normal());
  EXPECT_EQ(device->Data.FirmwareFile, chosen.string());
  EXPECT_TRUE(device->IsModified());
  // The device now names its own file, so the second build must not ask again and the count stays
  // at 1.
  info.reset(GetAppSupport()->GetTargetFirmware(error));
  EXPECT_EQ(asked, 1);
  // The hook refers to locals of this test, so it has to be taken out before they go out of scope.
  SetSelectFirmwareHook(nullptr);
}

}  // namespace
