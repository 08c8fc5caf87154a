#pragma once
// The texts of the CSV import in the string table.

#include "platform/kernel/types.h"

inline constexpr UINT IDS_CSV_CONFIRM_PROCEEDING = 50052;
inline constexpr UINT IDS_CSV_HEADER_STRING = 50065;
inline constexpr UINT IDS_CSV_INVALID_HEADER = 50066;
inline constexpr UINT IDS_CSV_CANT_PREPARE = 50071;
inline constexpr UINT IDS_CSV_CANT_CONVERT_FIELD = 50072;
inline constexpr UINT IDS_CSV_NO_SECTION = 50073;
inline constexpr UINT IDS_CSV_PROCEED_QUESTION = 50311;
inline constexpr UINT IDS_CSV_INVALID_LOCATION = 50312;
inline constexpr UINT IDS_CSV_BAD_BYTE = 50313;
inline constexpr UINT IDS_CSV_CANT_IMPORT_LINE = 50314;
inline constexpr UINT IDS_CSV_CANT_OPEN_ERROR_FILE = 50315;
inline constexpr UINT IDS_CSV_CANT_CREATE_ERROR_FILE = 50318;
inline constexpr UINT IDS_CSV_ERROR_FILE_IS_INPUT = 50319;
inline constexpr UINT IDS_CSV_IMPORT_STOPPED = 50326;
inline constexpr UINT IDS_CSV_IGNORED_HEADINGS = 50327;
inline constexpr UINT IDS_CSV_CANT_WRITE_ERROR_FILE = 50328;
inline constexpr UINT IDS_READ_ONLY_DATABASE = 50245;
// The import reports: the five headings of the details, then the action texts from "Rejected" on.
inline constexpr UINT IDS_CSV_RESULT_FIRST_HEADING = 50053;
inline constexpr UINT IDS_CSV_RESULT_REJECTED = 50058;
inline constexpr UINT IDS_CSV_RESULT_INSERTED = 50059;
inline constexpr UINT IDS_CSV_RESULT_UPDATED = 50060;
inline constexpr UINT IDS_CSV_RESULT_ERROR_OCCURRED = 50061;
inline constexpr UINT IDS_CSV_RESULT_DOES_NOT_EXIST = 50062;
inline constexpr UINT IDS_CSV_RESULT_ALREADY_EXISTS = 50063;
inline constexpr UINT IDS_CSV_RESULT_INVALID_LOCATION = 50064;

// Adds the texts once; AddExchangeStrings does it.
void AddCsvImportStrings();
