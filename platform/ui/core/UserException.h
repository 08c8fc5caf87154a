#pragma once
// The failure that the user has already been told about (or that needs no message): callers
// catch it and show nothing more.

class CUserException {};
