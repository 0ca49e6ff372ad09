#include "sys/StringList.h"

#include "sys/Encoding.h"
#include "sys/FileUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>

#include <sys/stat.h>

namespace {

// Ends an update bracket also when the work in it throws.
class UpdateGuard {
public:
    explicit UpdateGuard(TStrings& s) : s_(s) { s_.BeginUpdate(); }
    ~UpdateGuard() { s_.EndUpdate(); }
    UpdateGuard(const UpdateGuard&) = delete;
    UpdateGuard& operator=(const UpdateGuard&) = delete;

private:
    TStrings& s_;
};

}   // namespace

// ---- TStrings ----------------------------------------------------------------

void TStrings::Error(const char* msg, int index) const
{
    throw EStringListError(Format(msg, index));
}

void TStrings::CheckIndex(int index, int limit) const
{
    if (index < 0 || index > limit) Error("List index out of bounds (%d)", index);
}

void TStrings::SetStrings(int index, const AnsiString& s)
{
    void* obj = Objects(index);
    UpdateGuard g(*this);
    Delete(index);
    InsertObject(index, s, obj);
}

void* TStrings::Objects(int index) const
{
    CheckIndex(index, Count() - 1);
    return nullptr;
}

void TStrings::SetObjects(int index, void*)
{
    CheckIndex(index, Count() - 1);
}

void TStrings::InsertObject(int index, const AnsiString& s, void* obj)
{
    Insert(index, s);
    SetObjects(index, obj);
}

int TStrings::Add(const AnsiString& s)
{
    int r = Count();
    Insert(r, s);
    return r;
}

int TStrings::AddObject(const AnsiString& s, void* obj)
{
    int r = Add(s);
    SetObjects(r, obj);
    return r;
}

int TStrings::CompareStrings(const AnsiString& a, const AnsiString& b) const
{
    return AnsiCompareText(a, b);
}

int TStrings::IndexOf(const AnsiString& s) const
{
    for (int i = 0, n = Count(); i < n; ++i)
        if (CompareStrings(Strings(i), s) == 0) return i;
    return -1;
}

int TStrings::IndexOfName(const AnsiString& name) const
{
    for (int i = 0, n = Count(); i < n; ++i) {
        AnsiString s = Strings(i);
        std::size_t p = s.find(nameValueSeparator_);
        if (p != AnsiString::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const void* obj) const
{
    for (int i = 0, n = Count(); i < n; ++i)
        if (Objects(i) == obj) return i;
    return -1;
}

void TStrings::Exchange(int i, int j)
{
    UpdateGuard g(*this);
    AnsiString si = Strings(i), sj = Strings(j);
    void* oi = Objects(i);
    void* oj = Objects(j);
    SetStrings(i, sj);
    SetObjects(i, oj);
    SetStrings(j, si);
    SetObjects(j, oi);
}

void TStrings::Move(int from, int to)
{
    if (from == to) return;
    UpdateGuard g(*this);
    AnsiString s = Strings(from);
    void* obj = Objects(from);
    SetObjects(from, nullptr);   // an owning list must not release it on Delete
    Delete(from);
    InsertObject(to, s, obj);
}

void TStrings::AddStrings(const TStrings& other)
{
    UpdateGuard g(*this);
    const int n = other.Count();   // fixed first: other may be this list
    for (int i = 0; i < n; ++i) AddObject(other.Strings(i), other.Objects(i));
}

void TStrings::Assign(const TStrings& other)
{
    if (&other == this) return;
    UpdateGuard g(*this);
    Clear();
    delimiter_ = other.delimiter_;
    quoteChar_ = other.quoteChar_;
    nameValueSeparator_ = other.nameValueSeparator_;
    strictDelimiter_ = other.strictDelimiter_;
    AddStrings(other);
}

bool TStrings::Equals(const TStrings& other) const
{
    if (Count() != other.Count()) return false;
    for (int i = 0, n = Count(); i < n; ++i)
        if (Strings(i) != other.Strings(i)) return false;
    return true;
}

AnsiString TStrings::Text() const
{
    AnsiString r;
    for (int i = 0, n = Count(); i < n; ++i) {
        r += Strings(i);
        r += "\r\n";
    }
    return r;
}

void TStrings::SetText(const AnsiString& text)
{
    UpdateGuard g(*this);
    Clear();
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t start = i;
        while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
        Add(text.substr(start, i - start));
        if (i < n && text[i++] == '\r' && i < n && text[i] == '\n') ++i;
    }
}

AnsiString TStrings::DelimitedText() const
{
    const int n = Count();
    if (n == 1 && Strings(0).empty()) return AnsiString(2, quoteChar_);
    AnsiString r;
    for (int i = 0; i < n; ++i) {
        AnsiString s = Strings(i);
        bool quote = false;
        for (char c : s) {
            unsigned char u = static_cast<unsigned char>(c);
            if (c == quoteChar_ || c == delimiter_ || (strictDelimiter_ ? u == 0 : u <= ' ')) {
                quote = true;
                break;
            }
        }
        if (i > 0) r += delimiter_;
        r += quote ? AnsiQuotedStr(s, quoteChar_) : s;
    }
    return r;
}

void TStrings::SetDelimitedText(const AnsiString& whole)
{
    UpdateGuard g(*this);
    Clear();
    // A zero byte ends the text, as it ends the VCL's scan of the characters.
    const AnsiString text = whole.substr(0, whole.find('\0'));
    const std::size_t n = text.size();
    auto blank = [&](std::size_t k) {
        return k < n && static_cast<unsigned char>(text[k]) >= 1 && static_cast<unsigned char>(text[k]) <= ' ';
    };
    std::size_t p = 0;
    if (!strictDelimiter_)
        while (blank(p)) ++p;
    while (p < n) {
        const std::size_t turnStart = p;
        AnsiString s;
        if (text[p] == quoteChar_) {
            s = AnsiExtractQuotedStr(text, p, quoteChar_);
        } else {
            std::size_t start = p;
            while (p < n && text[p] != delimiter_ && (strictDelimiter_ || static_cast<unsigned char>(text[p]) > ' '))
                ++p;
            s = text.substr(start, p - start);
        }
        Add(s);
        if (!strictDelimiter_)
            while (blank(p)) ++p;
        if (p < n && text[p] == delimiter_) {
            if (p + 1 == n) Add(AnsiString());
            do {
                ++p;
            } while (!strictDelimiter_ && blank(p));
        }
        // A character no rule takes would otherwise make empty lines forever.
        if (p == turnStart) ++p;
    }
}

AnsiString TStrings::CommaText() const
{
    auto& self = const_cast<TStrings&>(*this);
    char d = delimiter_, q = quoteChar_;
    self.delimiter_ = ',';
    self.quoteChar_ = '"';
    AnsiString r;
    try {
        r = DelimitedText();
    } catch (...) {
        self.delimiter_ = d;
        self.quoteChar_ = q;
        throw;
    }
    self.delimiter_ = d;
    self.quoteChar_ = q;
    return r;
}

void TStrings::SetCommaText(const AnsiString& text)
{
    char d = delimiter_, q = quoteChar_;
    delimiter_ = ',';
    quoteChar_ = '"';
    try {
        SetDelimitedText(text);
    } catch (...) {
        delimiter_ = d;
        quoteChar_ = q;
        throw;
    }
    delimiter_ = d;
    quoteChar_ = q;
}

AnsiString TStrings::Names(int index) const
{
    AnsiString s = Strings(index);
    std::size_t p = s.find(nameValueSeparator_);
    return p == AnsiString::npos ? AnsiString() : s.substr(0, p);
}

AnsiString TStrings::ValueFromIndex(int index) const
{
    if (index < 0) return AnsiString();
    AnsiString s = Strings(index);
    std::size_t p = s.find(nameValueSeparator_);
    return p == AnsiString::npos ? AnsiString() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int index, const AnsiString& value)
{
    if (value.empty()) {
        if (index >= 0) Delete(index);
        return;
    }
    if (index < 0) index = Add(AnsiString());
    SetStrings(index, Names(index) + nameValueSeparator_ + value);
}

AnsiString TStrings::Values(const AnsiString& name) const
{
    int i = IndexOfName(name);
    return i < 0 ? AnsiString() : ValueFromIndex(i);
}

void TStrings::SetValues(const AnsiString& name, const AnsiString& value)
{
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    if (i < 0) i = Add(AnsiString());
    SetStrings(i, name + nameValueSeparator_ + value);
}

void TStrings::LoadFromFile(const AnsiString& fileName)
{
    // Read as every file is: below a held folder from its descriptor.
    const int fd = OpenReadFile(fileName);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f && fd >= 0) ::close(fd);
    if (!f) throw EFOpenError("Cannot open file \"" + fileName + "\". " + ErrnoText(errno));
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {   // opens on Linux, not on Windows
        std::fclose(f);
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + ErrnoText(EISDIR));
    }
    AnsiString data;
    char buf[65536];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, got);
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) throw EReadError("Stream read error");
    SetText(data);
}

namespace {

void SaveBytes(const AnsiString& fileName, const std::string& data)
{
    // Through the replacing writer: a read-only file stays as it is, for root
    // too, and a link at the name is replaced rather than written through.
    switch (ReplaceFileContents(fileName, data.data(), data.size())) {
    case TReplaceError::None:
        return;
    case TReplaceError::ReadOnlyTarget:
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + ErrnoText(EACCES));
    case TReplaceError::Create:
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + ErrnoText(errno));
    case TReplaceError::Write:
        break;
    }
    throw EWriteError("Stream write error");
}

}  // namespace

void TStrings::SaveToFile(const AnsiString& fileName) const { SaveBytes(fileName, Text()); }

void TStrings::SaveToUtf8File(const AnsiString& fileName) const { SaveBytes(fileName, AnsiToUtf8(Text())); }

void TStrings::BeginUpdate()
{
    if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate()
{
    if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

// ---- TStringList -------------------------------------------------------------

TStringList::~TStringList()
{
    OnChange = nullptr;
    OnChanging = nullptr;
    if (objectDeleter_)
        for (Item& it : items_)
            if (it.obj) objectDeleter_(it.obj);
}

void TStringList::Changed()
{
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing()
{
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool updating)
{
    if (updating) Changing();
    else Changed();
}

int TStringList::CompareStrings(const AnsiString& a, const AnsiString& b) const
{
    return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

AnsiString TStringList::Strings(int index) const
{
    CheckIndex(index, Count() - 1);
    return items_[std::size_t(index)].s;
}

void TStringList::SetStrings(int index, const AnsiString& s)
{
    if (sorted_) Error("Operation not allowed on sorted list", index);
    CheckIndex(index, Count() - 1);
    Changing();
    items_[std::size_t(index)].s = s;
    Changed();
}

void* TStringList::Objects(int index) const
{
    CheckIndex(index, Count() - 1);
    return items_[std::size_t(index)].obj;
}

void TStringList::SetObjects(int index, void* obj)
{
    CheckIndex(index, Count() - 1);
    Changing();
    items_[std::size_t(index)].obj = obj;
    Changed();
}

void TStringList::InsertItem(int index, const AnsiString& s, void* obj)
{
    Changing();
    items_.insert(items_.begin() + index, Item{s, obj});
    Changed();
}

void TStringList::Insert(int index, const AnsiString& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const AnsiString& s, void* obj)
{
    if (sorted_) Error("Operation not allowed on sorted list", index);
    CheckIndex(index, Count());
    InsertItem(index, s, obj);
}

int TStringList::Add(const AnsiString& s) { return AddObject(s, nullptr); }

int TStringList::AddObject(const AnsiString& s, void* obj)
{
    int index = Count();
    if (sorted_ && Find(s, index)) {
        if (duplicates_ == dupIgnore) return index;
        if (duplicates_ == dupError) Error("String list does not allow duplicates", index);
    }
    InsertItem(index, s, obj);
    return index;
}

void TStringList::Delete(int index)
{
    CheckIndex(index, Count() - 1);
    Changing();
    void* obj = items_[std::size_t(index)].obj;
    items_.erase(items_.begin() + index);
    if (obj && objectDeleter_) objectDeleter_(obj);
    Changed();
}

void TStringList::Clear()
{
    if (items_.empty()) return;
    Changing();
    std::vector<Item> old;
    old.swap(items_);
    if (objectDeleter_)
        for (Item& it : old)
            if (it.obj) objectDeleter_(it.obj);
    Changed();
}

void TStringList::Exchange(int i, int j)
{
    CheckIndex(i, Count() - 1);
    CheckIndex(j, Count() - 1);
    Changing();
    std::swap(items_[std::size_t(i)], items_[std::size_t(j)]);
    Changed();
}

bool TStringList::Find(const AnsiString& s, int& index) const
{
    // first position whose line is not less than s, so a run of equal lines
    // is found at its start
    int lo = 0, hi = Count();
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (CompareStrings(items_[std::size_t(mid)].s, s) < 0) lo = mid + 1;
        else hi = mid;
    }
    index = lo;
    return lo < Count() && CompareStrings(items_[std::size_t(lo)].s, s) == 0;
}

int TStringList::IndexOf(const AnsiString& s) const
{
    if (!sorted_) return TStrings::IndexOf(s);
    int i;
    return Find(s, i) ? i : -1;
}

void TStringList::SortBy(const std::function<int(int, int)>& compare)
{
    if (items_.size() < 2) return;
    Changing();
    // The comparison sees the list unchanged (indexes are the lines' current
    // places); the new order is applied once it is known.
    std::vector<int> order(items_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (int k : order) sorted.push_back(std::move(items_[std::size_t(k)]));
    items_.swap(sorted);
    Changed();
}

void TStringList::Sort()
{
    SortBy([this](int a, int b) { return CompareStrings(items_[std::size_t(a)].s, items_[std::size_t(b)].s); });
}

void TStringList::CustomSort(const TStringListSortCompare& compare)
{
    if (!compare) return;
    SortBy([&](int a, int b) { return compare(*this, a, b); });
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted == sorted_) return;
    if (sorted) Sort();
    sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool cs)
{
    if (cs == caseSensitive_) return;
    caseSensitive_ = cs;
    if (sorted_) Sort();
}
