// String lists: TStrings is the base the GUI's line lists (memo lines, combo
// items) also derive from; TStringList is the list held in memory.
//
// Properties of the original classes are getter/setter pairs here:
// Count(), Strings(i)/SetStrings(i, s), Objects(i)/SetObjects(i, p), Text()/
// SetText(), CommaText()/SetCommaText(), Values(name)/SetValues(name, v), ...
// Indexes are 0-based; a bad index raises EStringListError
// "List index out of bounds (<i>)".
#pragma once

#include "sys/Object.h"
#include "sys/SysUtils.h"

#include <functional>
#include <vector>

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TObject {
public:
    TStrings() = default;

    // ---- what a derived list provides
    virtual int Count() const = 0;
    virtual AnsiString Strings(int index) const = 0;
    virtual void SetStrings(int index, const AnsiString& s);   // Delete + Insert, keeps the object
    virtual void* Objects(int index) const;                    // nullptr when not kept
    virtual void SetObjects(int index, void* obj);             // ignored when not kept
    virtual void Insert(int index, const AnsiString& s) = 0;
    virtual void InsertObject(int index, const AnsiString& s, void* obj);
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual int Add(const AnsiString& s);                      // index of the new line
    virtual int AddObject(const AnsiString& s, void* obj);
    virtual int IndexOf(const AnsiString& s) const;            // -1 when absent
    virtual void Exchange(int i, int j);
    virtual void Move(int from, int to);

    AnsiString operator[](int index) const { return Strings(index); }

    int IndexOfName(const AnsiString& name) const;
    int IndexOfObject(const void* obj) const;
    void AddStrings(const TStrings& other);
    // Copies the lines, objects and the delimiter settings.
    virtual void Assign(const TStrings& other);
    bool Equals(const TStrings& other) const;

    // Lines each followed by CR LF. Setting splits at CR LF, LF or CR.
    AnsiString Text() const;
    void SetText(const AnsiString& text);

    // DelimitedText with ',' and '"'.
    AnsiString CommaText() const;
    void SetCommaText(const AnsiString& text);
    // Lines joined by Delimiter; a line holding a blank or control char (only
    // NUL under StrictDelimiter), the quote or the delimiter is quoted.
    // Setting splits at Delimiter and, without StrictDelimiter, at blanks
    // outside quotes; a zero byte ends the text.
    AnsiString DelimitedText() const;
    void SetDelimitedText(const AnsiString& text);

    char Delimiter() const { return delimiter_; }
    void SetDelimiter(char c) { delimiter_ = c; }
    char QuoteChar() const { return quoteChar_; }
    void SetQuoteChar(char c) { quoteChar_ = c; }
    bool StrictDelimiter() const { return strictDelimiter_; }
    void SetStrictDelimiter(bool b) { strictDelimiter_ = b; }
    char NameValueSeparator() const { return nameValueSeparator_; }
    void SetNameValueSeparator(char c) { nameValueSeparator_ = c; }

    // "name=value" lines. Names(i) is empty for a line without the separator.
    AnsiString Names(int index) const;
    AnsiString ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, const AnsiString& value);   // "" deletes the line
    AnsiString Values(const AnsiString& name) const;
    void SetValues(const AnsiString& name, const AnsiString& value);   // "" deletes the line

    // Bytes as they are, Text's line breaks. Failures raise EFOpenError /
    // EFCreateError / EReadError / EWriteError.
    void LoadFromFile(const AnsiString& fileName);
    void SaveToFile(const AnsiString& fileName) const;
    // SaveToFile for a file written for people: the lines in UTF-8.
    void SaveToUtf8File(const AnsiString& fileName) const;

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

protected:
    // Case rule of IndexOf/IndexOfName/Find; the base compares ignoring case.
    virtual int CompareStrings(const AnsiString& a, const AnsiString& b) const;
    virtual void SetUpdateState(bool /*updating*/) {}
    void Error(const char* msg, int index) const;   // raises EStringListError
    void CheckIndex(int index, int limit) const;

private:
    char delimiter_ = ',';
    char quoteChar_ = '"';
    char nameValueSeparator_ = '=';
    bool strictDelimiter_ = false;
    int updateCount_ = 0;
};

class TStringList : public TStrings {
public:
    TStringList() = default;
    ~TStringList() override;

    using TStringListSortCompare = std::function<int(TStringList& list, int i, int j)>;

    int Count() const override { return int(items_.size()); }
    AnsiString Strings(int index) const override;
    void SetStrings(int index, const AnsiString& s) override;   // not on a sorted list
    void* Objects(int index) const override;
    void SetObjects(int index, void* obj) override;
    void Insert(int index, const AnsiString& s) override;      // not on a sorted list
    void InsertObject(int index, const AnsiString& s, void* obj) override;
    void Delete(int index) override;
    void Clear() override;
    int Add(const AnsiString& s) override;
    int AddObject(const AnsiString& s, void* obj) override;
    int IndexOf(const AnsiString& s) const override;   // binary search when sorted
    void Exchange(int i, int j) override;

    // Binary search of a sorted list: true when found; index is where s is or
    // would be inserted.
    bool Find(const AnsiString& s, int& index) const;
    virtual void Sort();
    void CustomSort(const TStringListSortCompare& compare);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);                  // sorts when switched on
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates d) { duplicates_ = d; }
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool cs);               // re-sorts a sorted list

    // Objects are borrowed unless a deleter is set: then Delete, Clear and the
    // destructor release each line's object with it.
    bool OwnsObjects() const { return bool(objectDeleter_); }
    void SetOwnsObjects(std::function<void(void*)> deleter) { objectDeleter_ = std::move(deleter); }
    template <class T>
    void SetOwnsObjectsOf() { objectDeleter_ = [](void* p) { delete static_cast<T*>(p); }; }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    int CompareStrings(const AnsiString& a, const AnsiString& b) const override;
    void SetUpdateState(bool updating) override;
    void Changed();
    void Changing();

private:
    struct Item {
        AnsiString s;
        void* obj = nullptr;
    };
    void InsertItem(int index, const AnsiString& s, void* obj);
    void SortBy(const std::function<int(int, int)>& compare);

    std::vector<Item> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = dupIgnore;
    std::function<void(void*)> objectDeleter_;
};
