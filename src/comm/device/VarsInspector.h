// The watch service of the debug views and the data visualizer: a watch
// expression (a variable path, or in full mode a literal memory address)
// becomes watch items whose blocks the inspection cycle reads; values typed
// as text are written back in the bytes of the watch's type. One process-wide
// instance, GUI thread only.
#pragma once

#include "comm/device/DataInspector.h"
#include "comm/device/VarSpec.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class TVarsInspector;

// How the address of a literal watch was spelled; the byte names of a list
// watch are spelled the same way.
enum LiteralAddressSyntax : std::uint16_t {
  lasDecimal = 0,
  lasHex0x = 1,
  lasHexIec = 2,
};

// One watch item: one inspectable entry and, when it could be registered,
// the block the cycle reads for it (0 when none).
struct InspectVarSpec {
  InspectVarSpec() = default;
  InspectVarSpec(const InspectVarSpec&) = delete;
  InspectVarSpec& operator=(const InspectVarSpec&) = delete;
  ~InspectVarSpec();

  bool flag = false;
  bool severalBytes = false;
  std::int32_t option = 0;
  std::int32_t clientId = 0;
  std::int32_t blockId = 0;
  AnsiString text;

  // Read-only; null when the item has none. The rows of an array share the
  // catalogue's own entries rather than each owning a copy, and the element
  // of an array of plain values has its entry made from the first element's
  // only when it is first asked for. Changes go through MutableEntry.
  const VarSpec* Entry() const;
  bool HasEntry() const { return m_entry || m_first; }
  // Without making an element's entry.
  std::uint32_t Address() const;
  std::uint32_t Level() const;
  std::int32_t Error() const;
  void SetEntry(std::shared_ptr<const VarSpec> entry);

  // The entry, first made this item's own when the catalogue or another
  // watch shares it; null when the item has none.
  VarSpec* MutableEntry();

  // Set while a pointer read waits to move this item; cleared by the
  // inspector when the wait ends, so that a freed item is never reached.
  TVarsInspector* pendingOn = nullptr;

private:
  friend class TInspectVarSpecList;
  mutable std::shared_ptr<const VarSpec> m_entry;
  // The first element's entry, which the record keeps, and this element's
  // index, while m_entry is not made yet.
  const VarSpec* m_first = nullptr;
  std::uint32_t m_element = 0;
};

// The watch record of one expression; it belongs to the caller of AddWatch
// and owns its items and their entries.
class TInspectVarSpecList {
public:
  TInspectVarSpecList() = default;
  TInspectVarSpecList(const TInspectVarSpecList&) = delete;
  TInspectVarSpecList& operator=(const TInspectVarSpecList&) = delete;

  bool namesResourceOrProgram = false;

  int Count() const { return static_cast<int>(m_items.size()); }
  InspectVarSpec* Get(int index) const { return m_items[static_cast<std::size_t>(index)]; }
  InspectVarSpec* AddItem(std::int32_t clientId, std::int32_t blockId, std::shared_ptr<const VarSpec> entry);
  // An element of an array of plain values: its entry is made from the first
  // element's when asked for. `first` is kept as long as the record.
  InspectVarSpec* AddElementItem(std::int32_t clientId, std::int32_t blockId, const std::shared_ptr<const VarSpec>& first,
                                 std::uint32_t index);
  void DeleteSpec(int index);
  void Reserve(std::size_t count) { m_items.reserve(count); }

private:
  InspectVarSpec* NewItem(std::int32_t clientId, std::int32_t blockId);
  // Items are made in chunks: a watch of a large array has one per element,
  // and their addresses must stay put while the grid and pointer reads
  // hold them. A deleted item is emptied and its slot stays unused.
  static constexpr std::size_t kChunk = 64;
  std::vector<InspectVarSpec*> m_items;
  std::vector<std::unique_ptr<InspectVarSpec[]>> m_chunks;
  std::size_t m_chunkUsed = kChunk;
  std::vector<std::shared_ptr<const VarSpec>> m_firstElements;
};

class TVarsInspector : public TDataInspector {
public:
  TVarsInspector();
  explicit TVarsInspector(std::int32_t deviceAddress);
  ~TVarsInspector() override;

  // A new watch record for the expression on the caller's client; null when
  // a variable expression names nothing.
  std::unique_ptr<TInspectVarSpecList> AddWatch(const AnsiString& expression, std::int32_t clientId);

  static bool ParseLiteralAddress(AnsiString expression, bool& list, std::uint16_t& count, std::uint16_t& syntax,
                                  std::uint32_t& address, std::int32_t& error);
  static std::int32_t DefaultFormatForType(std::int32_t typeCode);

  int SetVarFormat(std::int32_t clientId, std::int32_t blockId, std::int32_t options, const AnsiString& formatName);
  static int FormatVarValue(const AnsiString& raw, const AnsiString& formatName, AnsiString& out, std::uint8_t size,
                            std::int32_t options);

  // Writes the value typed as text in the bytes of the entry's type: 0, 35307
  // for a text the type cannot take, the temporal reader's message, or the
  // write's own result. Nothing is sent after a failed check.
  int WriteVarFromText(std::int32_t clientId, std::int32_t blockId, const AnsiString& text, const VarSpec& entry);
  // A type picked for a watched address makes the block read what the
  // device holds there (PickedTypeSize); 35306 for no elementary type.
  int SetVarType(std::int32_t clientId, std::int32_t blockId, const AnsiString& typeName,
                 const VarSpec* entry = nullptr);
  // The bytes of a value of `typeName` at a watch's address, which it is
  // read and written in: those of `entry`, the variable watched there, where
  // the type is its own (a STRING of its own length keeps it), else what the
  // device's C gives the type: a STRING its longest text and zero, a WSTRING
  // its buffer of 16-bit units. 0 for a name that is no elementary type.
  static std::uint32_t PickedTypeSize(const AnsiString& typeName, const VarSpec* entry = nullptr);
  int SetVarAddress(std::int32_t clientId, std::int32_t blockId, const AnsiString& addressText);

  int SetBlockActive(std::int32_t clientId, std::int32_t blockId, bool on) {
    return SetBlockEnabled(clientId, blockId, on);
  }
  // Removing a block or a client also ends the pointer waits of its items.
  int RemoveBlock(std::int32_t clientId, std::int32_t blockId) override;
  int RemoveClient(std::int32_t clientId) override;

  // The own client's value callback: a pointer value has been read.
  void OnPointerRead(std::int32_t clientId, const AnsiString& text, std::int32_t result, std::int32_t blockId,
                     const std::uint8_t* bytes);

  std::int32_t OwnClientId() const { return m_ownClientId; }
  std::size_t PendingCount() const { return m_refReads.size(); }
  // An item about to be freed.
  void ForgetItem(InspectVarSpec* item);

private:
  struct InspectVarRef {
    std::int32_t ownClientId;
    std::int32_t refBlockId;
    InspectVarSpec* item;
  };
  void AddLiteralItems(TInspectVarSpecList& record, const AnsiString& expression, std::int32_t clientId, bool list,
                       std::uint16_t count, std::uint16_t syntax, std::uint32_t address, std::int32_t error);
  // The rows of an array of plain values from its first element's entry.
  void AddElementRun(TInspectVarSpecList& record, std::int32_t clientId, std::shared_ptr<const VarSpec> first,
                     std::uint32_t count);
  void DropPending(std::size_t index, bool removeRefBlock);

  std::vector<InspectVarRef> m_refReads;
  std::int32_t m_ownClientId = 0;
};

TVarsInspector* GetVarsInspector();
// The inspector when one was made, without making it (making one reads the
// device's address and may ask the user about it).
TVarsInspector* ExistingVarsInspector();
void FreeVarsInspector();

// The value bytes of a text for an elementary type code, least significant
// first: 0, 35307, or the temporal reader's message. `size` is the byte size
// of a STRING; `realFormat` reads a 32-bit integer type as an IEEE single.
int EncodeValueText(const AnsiString& text, std::int32_t typeCode, std::uint32_t size, bool realFormat,
                    std::vector<std::uint8_t>& bytes);
// What EncodeValueText takes for the type, for the words that refuse a value:
// "-32768 .. 32767" for an INT, "at most 80 characters" for a STRING of 81
// bytes; empty where no range says it (a REAL, a time).
AnsiString ValueRangeText(std::int32_t typeCode, std::uint32_t size);
