#include "configurator/database/IDocumentHooks.h"

namespace {

IDocumentHooks* g_document = nullptr;

}  // namespace

void SetOpenDocument(IDocumentHooks* document) { g_document = document; }

IDocumentHooks* GetOpenDocument() { return g_document; }
