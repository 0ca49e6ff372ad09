#include "DevicesTestSupport.h"
#include "FileTestSupport.h"

#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "core/SharedDialogs.h"
#include "devices/AppCodeFile.h"
#include "devices/AppDeviceCode.h"
#include "devices/AppMatchCheck.h"
#include "devices/BuildHooks.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "items/FileClassTypes.h"
#include "sys/FileUtils.h"
#include "core/UserKey.h"
#include "sys/SocketOwner.h"

#include <fstream>
#include <functional>
#include <unistd.h>

#include <sys/stat.h>

namespace {

using devtest::DevicesTest;

// A project in "<temp>/Line2/" whose resource is Res, version 3, with the
// hardware device Ctrl current, and a device of family N7 read at address 5.
class AppCodeFileTest : public DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    resource = NewProjectWithCurrentResource();
    resource->Data.ProgramName = "Res";
    resource->Data.ProgramVersion = 3;
    folder = root.File("Line2");
    ForceDirectories(folder);
    GetProjectFileManager()->ProjectFileName = folder + "/Plant.lsp";
    hardware = THardware::GetCurrent();
    device = hardware->GetChild(0);
    ASSERT_TRUE(device->Rename("Ctrl"));
    hardware->CurrentDevice = device->Id;
    library.families[0x12] = {"N7", {{1, "CPU"}, {2, "CPU2"}}, {}};
    library.families[0x13] = {"N8", {}, {}};
    SetDeviceLibraryLookup(&library);
    // What the project's build reads now, as the target build would say.
    SetBuildInputsStandHook([this](const AnsiString& inputs, const AnsiString&) { return inputs == inputsNow; });
  }
  void TearDown() override {
    SetBuildInputsStandHook(nullptr);
    GetProjectFileManager()->ProjectFileName.clear();
    SetDeviceExchange(nullptr);
    DevicesTest::TearDown();
  }

  // What the device reports, and a code file built for exactly that.
  void ReadDevice(std::uint16_t firmwareVersion = 1205, std::uint16_t crc = 0x1111) {
    DeviceIdentRecord ident;
    StatusReply status;
    ModuleTableRecord modules;
    devrec::Put16(ident.data(), 28, 0x1201);
    devrec::Put16(ident.data(), 30, 0x0843);
    devrec::Put16(ident.data(), 32, firmwareVersion);
    devrec::Put16(ident.data(), 40, 9);
    devrec::Put16(status.data(), 60, crc);
    devrec::Put16(status.data(), 64, 0x1234);
    devrec::Put16(status.data(), 66, 3);
    ASSERT_EQ(StoreDeviceRunInfo(5, ident, status, modules), 0);
  }
  std::unique_ptr<TAppDeviceCode> MatchingImage() {
    auto image = std::make_unique<TAppDeviceCode>("Res", 71000, 13);
    image->SetHeader(20, 4, 0x1201, 0x0843, 1205, 9);
    image->Header.app_id = 0x1234;
    image->Header.app_version = 3;
    image->Header.used_blocks = 1;
    image->Header.blocks[0].block_crc = 0x1111;
    image->Header.prj_crc = static_cast<std::uint32_t>(CalcProjectCrc());
    image->BuildDigest = CalcBuildDigest();
    image->BuiltFrom = GetProjectFileManager()->ProjectFileName;
    Built(*image);
    return image;
  }
  // `image` as the build of the project as it stands records it.
  void Built(TAppDeviceCode& image) {
    image.BuildInputs = inputsNow;
    image.BuildSeal = AppImageSeal(image);
  }
  AnsiString Write(TAppDeviceCode& image) {
    const AnsiString name = folder + "/check.dbcK";
    EXPECT_EQ(image.SaveToFile(name, FileClassTypes().HasFlag3(5)), 0);
    return name;
  }

  TTempFolder root;
  AnsiString folder;
  TIECResource* resource = nullptr;
  THardware* hardware = nullptr;
  TCustomXItem* device = nullptr;
  devtest::TTableDeviceLibrary library;
  AnsiString inputsNow = AnsiString(64, 'a');
};

TEST_F(AppCodeFileTest, NamesFollowResourceDeviceAndFirmware) {
  EXPECT_EQ(BuildAppCodeFileName(1205, ""), folder + "/Res0003Ctrl_F1205.dbc");
  EXPECT_EQ(BuildAppCodeFileName(1205, "K"), folder + "/Res0003Ctrl_F1205.dbcK");
  EXPECT_EQ(BuildAppCodeFileName(0, ""), folder + "/Res0003Ctrl_F0000.dbc");
  resource->Data.ProgramVersion = 12345;
  EXPECT_EQ(BuildAppCodeFileName(7, ""), folder + "/Res12345Ctrl_F0007.dbc");
  // Separators in item names would leave the project folder.
  resource->Data.ProgramName = "../up";
  device->Name = "a/b\\c\x01";
  EXPECT_EQ(BuildAppCodeFileName(7, ""), folder + "/.._up12345a_b_c__F0007.dbc");
  hardware->CurrentDevice = 0;
  resource->Data.ProgramName = "Res";
  resource->Data.ProgramVersion = 3;
  EXPECT_EQ(BuildAppCodeFileName(7, ""), folder + "/Res0003.dbc");
  GetAppSupport()->SetCurrentResource("");
  EXPECT_EQ(BuildAppCodeFileName(7, ""), "");
}

TEST_F(AppCodeFileTest, SnapshotCopiesTheCodeFileOfTheDevicesFirmware) {
  // No device and no target firmware: no name, no snapshot.
  EXPECT_EQ(GetAppCodeFileName("K"), "");
  EXPECT_FALSE(BackupAppCodeFile("K"));

  ReadDevice(1207);
  const AnsiString code = folder + "/Res0003Ctrl_F1207.dbc";
  EXPECT_EQ(GetAppCodeFileName(""), code);
  EXPECT_FALSE(BackupAppCodeFile("K"));
  // Two builds of the project as it stands, one after the other.
  configuration->Data.ProjectPin = 0x1234;
  auto image = MatchingImage();
  ASSERT_EQ(image->SaveToFile(code, FileClassTypes().HasFlag3(5)), 0);
  ASSERT_TRUE(BackupAppCodeFile("K"));
  image->Header.blocks[0].block_crc = 0x2222;
  Built(*image);
  ASSERT_EQ(image->SaveToFile(code, FileClassTypes().HasFlag3(5)), 0);
  ASSERT_TRUE(BackupAppCodeFile("K"));
  EXPECT_EQ(orvtest::ReadAll(ToOsPath(code + "K")), orvtest::ReadAll(ToOsPath(code)));
  // Neither a damaged file nor, unless the user says so, another project's image is taken.
  ASSERT_EQ(ReplaceFileContents(code, "two", 3), TReplaceError::None);
  EXPECT_FALSE(BackupAppCodeFile("K"));
  image->Header.app_id = 0x4321;
  ASSERT_EQ(image->SaveToFile(code, FileClassTypes().HasFlag3(5)), 0);
  EXPECT_FALSE(BackupAppCodeFile("K"));
  image->Header.app_id = 0x1234;
  ASSERT_EQ(image->SaveToFile(code, FileClassTypes().HasFlag3(5)), 0);

  // A copy that cannot be made leaves no stale snapshot behind.
  ASSERT_EQ(ReplaceFileContents(code + "X", "old", 3), TReplaceError::None);
  ::chmod(ToOsPath(code).c_str(), 0);
  if (orvtest::Have(orvtest::TFacility::ModesDeny)) {
    EXPECT_FALSE(BackupAppCodeFile("X"));
    EXPECT_FALSE(FileExists(code + "X"));
  }
  ::chmod(ToOsPath(code).c_str(), 0644);
  // A snapshot name that a folder holds cannot be written: no success
  // reported, and the failure said, naming the snapshot.
  ASSERT_TRUE(ForceDirectories(code + "D/inside"));
  std::vector<AnsiString> said;
  MainWindowHook().Report = [&said](int, const AnsiString& text, bool, bool) { said.push_back(text); };
  EXPECT_FALSE(BackupAppCodeFile("D"));
  MainWindowHook().Report = nullptr;
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(code + "D"), AnsiString::npos) << said[0];
}

TEST_F(AppCodeFileTest, PresentRunInformationIsNotReadAgain) {
  struct TCountingExchange : IDeviceExchange {
    int reads = 0;
    int ReadDeviceInfo() override { return ++reads, 20606; }
  } exchange;
  SetDeviceExchange(&exchange);
  // The name of what a build wrote asks no device.
  EXPECT_EQ(GetBuiltAppCodeFileName(""), "");
  EXPECT_EQ(exchange.reads, 0);
  EXPECT_EQ(GetAppCodeFileName(""), "");
  EXPECT_EQ(exchange.reads, 1);
  ReadDevice();
  EXPECT_NE(GetAppCodeFileName(""), "");
  EXPECT_EQ(exchange.reads, 1);
}

TEST_F(AppCodeFileTest, EachDifferenceGivesItsMessage) {
  ReadDevice();
  configuration->Data.ProjectPin = 0x1234;
  struct Case {
    const char* what;
    std::function<void(TAppDeviceCode&)> change;
    int rc;
    // Whether the changed image is the project's build as it stands (the
    // header's differences), or the unchanged one is.
    bool built = true;
  } cases[] = {
      {"same", [](TAppDeviceCode&) {}, 0},
      {"another model", [](TAppDeviceCode& i) { i.Header.target_dev_id = 0x1202; }, 0},
      {"vendor", [](TAppDeviceCode& i) { i.Header.target_vendor = 8; }, 35169},
      {"vendor and family", [](TAppDeviceCode& i) { i.Header.target_vendor = 8, i.Header.target_dev_id = 0x1301; },
       35169},
      {"family", [](TAppDeviceCode& i) { i.Header.target_dev_id = 0x1301; }, 35170},
      {"firmware id", [](TAppDeviceCode& i) { i.Header.target_firmw_id = 0x0844; }, 35171},
      {"firmware version", [](TAppDeviceCode& i) { i.Header.target_firmw_version = 1207; }, 35172},
      {"project", [](TAppDeviceCode& i) { i.Header.app_id = 1; }, 35173},
      {"project version", [](TAppDeviceCode& i) { i.Header.app_version = 4; }, 35176},
      {"program", [](TAppDeviceCode& i) { i.Header.blocks[0].block_crc = 2; }, 35174},
      {"second block", [](TAppDeviceCode& i) { i.Header.blocks[0].block_crc = 2, i.Header.used_blocks = 2,
                                                i.Header.blocks[1].block_crc = 0x1111; }, 0},
      {"project changed", [this](TAppDeviceCode&) { inputsNow[0] = 'b'; }, 35175, false},
      {"no record of its build", [](TAppDeviceCode& i) { i.BuildSeal.clear(); }, 35175, false},
      // What anybody who edits a code file can write for its seal.
      {"its bytes' digest for a seal", [](TAppDeviceCode& i) { i.BuildSeal = AppImageContentDigest(i); }, 35175,
       false},
      // The project's own header around the code of another build.
      {"another build's code", [](TAppDeviceCode& i) { i.Header.blocks[0].HEX_BLOCK = ":00000001FF"; }, 35175, false},
      {"another build's symbols", [](TAppDeviceCode& i) { i.Header.blocks[0].OBJ_SYM_BLOCK = "x = 0x20000000 4"; },
       35175, false},
  };
  for (const Case& c : cases) {
    inputsNow = AnsiString(64, 'a');
    auto image = MatchingImage();
    c.change(*image);
    if (c.built) Built(*image);
    EXPECT_EQ(CheckAppAgainstDevice(Write(*image)), c.rc) << c.what;
  }
  inputsNow = AnsiString(64, 'a');
  std::int32_t crc = 5;
  auto image = MatchingImage();
  image->Header.target_vendor = 8;
  EXPECT_EQ(CompareAppCodeWithDevice(Write(*image), crc), 35169);
  EXPECT_EQ(crc, 0);
  EXPECT_EQ(CompareAppCodeWithDevice(folder + "/missing.dbcK", crc), 35086);
}

TEST_F(AppCodeFileTest, AnEmptySecondBlockDoesNotMatchADeviceWithoutProgram) {
  ReadDevice(1205, 0);
  auto image = MatchingImage();
  EXPECT_EQ(CheckAppAgainstDevice(Write(*image)), 35174);
}

TEST_F(AppCodeFileTest, ConfirmationTellsAsksOrStops) {
  ReadDevice(1207);
  auto image = MatchingImage();
  const AnsiString file = Write(*image);
  const auto boxes = [this] {
    std::vector<AnsiString> texts;
    for (const TUiCall& c : ui.Calls())
      if (c.Kind == TUiCallKind::MessageBox) texts.push_back(c.Text);
    return texts;
  };
  ui.SetHasDisplay(true);
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(ConfirmAppMatchesDevice(file, false), kDialogCancelled);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0],
            "Connected device firmware version [ 1.2.07 ] is not the same of current project [ 1.2.05 ].\n\n"
            "Project must be recompiled and loaded in to device to make sure the aplication is the same.\n\n"
            "Proceed anyway?");
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(ConfirmAppMatchesDevice(file, false), 0);
  EXPECT_EQ(ConfirmAppMatchesDevice(file, true), 35172);
  EXPECT_EQ(boxes().size(), 2u);
  EXPECT_EQ(ConfirmAppMatchesDevice(folder + "/missing", false), 35086);
  EXPECT_EQ(boxes().size(), 2u);

  ReleaseDeviceRunInfo();
  // Another program on the device: nothing is read by this project's names.
  ReadDevice(1205, 0x2222);
  EXPECT_EQ(ConfirmAppMatchesDevice(file, false), 41300);
  ASSERT_EQ(boxes().size(), 3u);
  // Both programs named, the one that runs and the one the reads would go by.
  EXPECT_NE(boxes()[2].find("The device runs another program (identifier 4660, CRC 8738)"), AnsiString::npos)
      << boxes()[2];
  EXPECT_NE(boxes()[2].find("(identifier 4660, CRC 4369, of the project " + folder + "/Plant.lsp)"), AnsiString::npos)
      << boxes()[2];
  EXPECT_EQ(ConfirmAppMatchesDevice(file, true), 41300);
  EXPECT_EQ(boxes().size(), 3u);

  // A class 5 file that holds no application image is no code file.
  auto* other = CreateXItem(10300, "V", 3);
  ASSERT_EQ(GetProjectFileManager()->SaveItemFile(folder + "/other.dbcK", 5, other, true, -1), 0);
  delete other;
  std::int32_t crc = 0;
  EXPECT_EQ(CompareAppCodeWithDevice(folder + "/other.dbcK", crc), 35086);
}

// The debugger's way in: the image asked about (39874), the snapshot taken,
// then matched against the device. An earlier build the user agreed to read
// by is the one decision: the project's change it shows is not said again
// (38074), whichever way the box is closed; another answer reads nothing.
TEST_F(AppCodeFileTest, AnImageTheUserAgreedToReadByIsAskedAboutOnce) {
  ReadDevice();
  configuration->Data.ProjectPin = 0x1234;
  const AnsiString code = folder + "/Res0003Ctrl_F1205.dbc";
  auto image = MatchingImage();
  image->BuildDigest[0] ^= 1;
  ASSERT_EQ(image->SaveToFile(code, FileClassTypes().HasFlag3(5)), 0);
  ui.SetHasDisplay(true);
  const auto boxes = [this] {
    std::vector<AnsiString> texts;
    for (const TUiCall& c : ui.Calls())
      if (c.Kind == TUiCallKind::MessageBox) texts.push_back(c.Text);
    return texts;
  };
  const AnsiString changedNote = GetMessageText(38074).substr(0, 20);
  // Escape and the close of a Yes/No box answer No; Cancel where one stands.
  for (const int answer : {IDYES, IDNO, IDCANCEL}) {
    SCOPED_TRACE(answer);
    AcceptImageForReading({});
    ui.Clear();
    ui.QueueAnswer(answer);
    const bool yes = answer == IDYES;
    EXPECT_EQ(AcceptImageToRead(code), yes ? 0 : kFailureReported);
    if (yes) {
      ASSERT_TRUE(BackupAppCodeFile("K"));
      EXPECT_EQ(ConfirmAppMatchesDevice(code + "K", false), 0);
      EXPECT_EQ(CheckAppAgainstDevice(code + "K"), 0);
      // Asked once for this image, not at each way in.
      EXPECT_EQ(AcceptImageToRead(code), 0);
    }
    const std::vector<AnsiString> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(code), AnsiString::npos) << shown[0];
  }
  // A new build forgets the answer: an image built since is another one, and
  // its change from the project is said again.
  AcceptImageForReading({});
  ui.Clear();
  EXPECT_EQ(CheckAppAgainstDevice(code + "K"), 35175);
  EXPECT_EQ(ConfirmAppMatchesDevice(code + "K", false), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].substr(0, changedNote.size()), changedNote);
}


// Every refusal of an earlier build, and both questions about one, say
// what was judged: the project, each input by its file, the seal key by
// its file and what is wrong with it, another user's build.
TEST_F(AppCodeFileTest, EveryRefusalAndQuestionNamesTheCauseItJudged) {
  configuration->Data.ProjectPin = 0x1234;
  const AnsiString lib = folder + "/data/cdef/orvanta_lib.h", fip = folder + "/data/Devices/Orvanta.fip",
                   gcc = folder + "/ARM_GCC/BIN/arm-none-eabi-gcc.exe", ld = folder + "/orvsim.ld",
                   image = folder + "/data/firmwares/ORVSIM/ORVSIM.dff";
  const auto partsWith = [&](const char* changedKind, const AnsiString& builder) {
    AnsiString parts;
    const auto add = [&](const char* kind, const AnsiString& name) {
      AddBuildPart(parts, kind, name, kind == std::string(changedKind) ? "changed" : "as built");
    };
    add(kPartProject, GetProjectFileManager()->ProjectFileName);
    add(kPartDevice, "ORVSIM");
    add(kPartOptions, fip);
    add(kPartDeviceLibrary, fip);
    add(kPartTool, gcc);
    add(kPartRuntimeLibrary, lib);
    add(kPartLinkerTemplate, ld);
    add(kPartFirmwareImage, image);
    AddBuildPart(parts, kPartBuilder, builder, std::string());
    AddBuildPart(parts, kPartSealKey, "user", std::string());
    return parts;
  };
  const AnsiString me = UserText(geteuid());
  AnsiString partsNow;
  AnsiString changedOutside;
  SetBuildPartsNowHook([&] { return partsNow; });
  SetChangedOutsideInputHook([&](const AnsiString&) { return changedOutside; });
  const std::string key = ToOsPath(SealKeyFile());
  SealKeyProblem();   // made, as a build makes it
  std::string keyBytes;
  ASSERT_TRUE(ReadFileBytes(SealKeyFile(), keyBytes));
  struct Case {
    const char* what;
    std::function<void(TAppDeviceCode&)> make;
    std::vector<AnsiString> says;
  };
  const std::vector<Case> cases = {
      {"the project changed", [&](TAppDeviceCode&) { partsNow = partsWith(kPartProject, me); },
       {GetMessageText(43649)}},
      {"a run-time header", [&](TAppDeviceCode&) { partsNow = partsWith(kPartRuntimeLibrary, me); }, {lib}},
      {"the device library", [&](TAppDeviceCode&) { partsNow = partsWith(kPartDeviceLibrary, me); },
       {fip, GetMessageText(43652)}},
      {"the tool options", [&](TAppDeviceCode&) { partsNow = partsWith(kPartOptions, me); },
       {fip, GetMessageText(43653)}},
      {"the toolchain", [&](TAppDeviceCode&) { partsNow = partsWith(kPartTool, me); }, {gcc}},
      {"the linker template", [&](TAppDeviceCode&) { partsNow = partsWith(kPartLinkerTemplate, me); }, {ld}},
      {"the firmware image", [&](TAppDeviceCode&) { partsNow = partsWith(kPartFirmwareImage, me); }, {image}},
      {"a header its compiles read",
       [&](TAppDeviceCode& i) {
         i.OutsideInputs = "0 /usr/lib/arm-none-eabi/include/stdint.h\n";
         Built(i);
         changedOutside = "/usr/lib/arm-none-eabi/include/stdint.h";
       },
       {"/usr/lib/arm-none-eabi/include/stdint.h"}},
      {"the key open to others", [&](TAppDeviceCode&) { ::chmod(key.c_str(), 0644); },
       {SealKeyFile(), "0644", "chmod 600"}},
      {"the key cut short", [&](TAppDeviceCode&) { std::ofstream(key, std::ios::binary | std::ios::trunc) << "short"; },
       {SealKeyFile(), "5"}},
      {"another user's build",
       [&](TAppDeviceCode& i) {
         i.BuildParts = partsWith("", "mallory, uid 4242");
         i.BuildSeal = AnsiString(64, 'f');
       },
       {"mallory, uid 4242"}},
      {"no record of its build", [&](TAppDeviceCode& i) { i.BuildSeal.clear(); }, {GetMessageText(43645)}},
  };
  ui.SetHasDisplay(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(key, std::ios::binary | std::ios::trunc) << keyBytes;
    ::chmod(key.c_str(), 0600);
    partsNow = partsWith("", me);
    changedOutside.clear();
    inputsNow = AnsiString(64, 'a');
    auto built = MatchingImage();
    built->BuildParts = partsNow;
    Built(*built);
    c.make(*built);
    // What the build reads now is not what it read then, whichever part it is.
    inputsNow[0] = 'b';
    const TImageIdentity identity = IdentifyAppImage(Write(*built));
    ASSERT_EQ(identity.Owner, TImageOwner::EarlierBuild);
    const AnsiString refusal = GetMessageText(ImageRefusal(identity));
    ui.QueueAnswer(IDCANCEL);
    AskAboutImage(identity, false);
    ui.QueueAnswer(IDNO);
    AskAboutImage(identity, true);
    std::vector<AnsiString> said = {refusal};
    for (const TUiCall& call : ui.Calls())
      if (call.Kind == TUiCallKind::MessageBox) said.push_back(call.Text);
    ui.Clear();
    ASSERT_EQ(said.size(), 3u);
    for (const AnsiString& words : said) {
      EXPECT_EQ(words.find("@2@"), AnsiString::npos) << words;
      for (const AnsiString& named : c.says) EXPECT_NE(words.find(named), AnsiString::npos) << named << "\n" << words;
    }
  }
  std::ofstream(key, std::ios::binary | std::ios::trunc) << keyBytes;
  ::chmod(key.c_str(), 0600);
  SetBuildPartsNowHook(nullptr);
  SetChangedOutsideInputHook(nullptr);
}
}  // namespace
