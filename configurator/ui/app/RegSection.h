#pragma once
// Option sections: each class derived from CRegSection is one registry section of user options
// with exactly one instance. The class declares its entries (value name, type, default) in
// GetEntries, and the base loads, saves and resets them all alike: whole numbers ("n" signed,
// "b" BOOL, "dw" unsigned, all 32-bit) as REG_DWORD, texts ("str") as REG_SZ. A value equal to
// its default is not stored: saving deletes it. A value that cannot be read takes its default.
// Registry failures are never reported.

#include <string>
#include <vector>

#include "platform/kernel/types.h"

class CProfileStore;

struct CRegEntry {
  enum Type : int { Int = 0, Bool = 1, Dword = 2, String = 3 };

  int type = Int;
  void* value = nullptr;
  void* defaultValue = nullptr;
  std::wstring name;
};

class CRegSection {
 public:
  explicit CRegSection(LPCWSTR sectionName) : m_strSection(sectionName) {}
  virtual ~CRegSection() = default;
  CRegSection(const CRegSection&) = delete;
  CRegSection& operator=(const CRegSection&) = delete;

  // The number of entries; with a table (of that many rows) also fills every row and gives each
  // default member its default.
  virtual int GetEntries(CRegEntry* table) = 0;
  virtual void SetDefaults();
  // The current user's profile; the machine section overrides both.
  virtual void Load() { LoadFromProfile(); }
  virtual void Save() { SaveToProfile(); }

  // The table, built on first use.
  int GetEntryTable(CRegEntry*& table);
  const std::wstring& GetSectionName() const { return m_strSection; }

  void LoadFromProfile();
  void SaveToProfile();
  void LoadFromMachine();
  void SaveToMachine();

 protected:
  // Fills the rows of GetEntries in table order.
  class CEntries {
   public:
    explicit CEntries(CRegEntry* table) : m_table(table) {}
    void Int(LPCWSTR name, LONG& value, LONG& defaultMember, LONG defaultValue);
    void Bool(LPCWSTR name, BOOL& value, BOOL& defaultMember, BOOL defaultValue);
    void Dword(LPCWSTR name, DWORD& value, DWORD& defaultMember, DWORD defaultValue);
    void String(LPCWSTR name, std::wstring& value, std::wstring& defaultMember, LPCWSTR defaultValue);
    int Count() const { return m_count; }

   private:
    template <typename T>
    void Add(int type, LPCWSTR name, T& value, T& defaultMember, const T& defaultValue);

    CRegEntry* m_table;
    int m_count = 0;
  };

 private:
  void LoadFrom(const CProfileStore& profile);
  void SaveTo(const CProfileStore& profile);

  std::wstring m_strSection;
  std::vector<CRegEntry> m_table;
};
