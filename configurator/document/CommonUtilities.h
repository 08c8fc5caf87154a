#pragma once
// Small stateless helpers shared by the document and the views: the characters object names may
// hold, the shortening of a path text for a progress line, free space and file sizes.

#include <cstdint>
#include <string>

#include "platform/kernel/types.h"

// The characters a name may start with, and those it may hold after its first.
const char* GetNameFirstCharSet();
const char* GetNameCharSet();

// The length of the text after its last separator (the whole text without one), plus one.
int GetLastComponentLength(const std::string& text, char separator);
// Shortens text in place to about maxLength characters by putting "..." in place of middle
// components; the part as long as head stays, and the last component always stays whole.
// Multi-byte characters are counted byte by byte but never split.
void CompactPathText(std::string& text, int maxLength, const std::string& head, char separator);

// The bytes the calling user may still write on the path's file system; FALSE, free unchanged,
// when it cannot be asked.
BOOL GetDiskFreeSpaceOfPath(const std::string& path, double& free);
// 0 when the file's status cannot be read.
std::uint64_t GetFileSizeByName(const std::string& path);
