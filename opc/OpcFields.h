/*
 * Tells the marshalling code how to walk the OPC structures: one function template per structure
 * hands its members, one after another, to a visitor f. The visitor decides what is done with a
 * member, so writing and reading share one list and cannot drift apart in order. The overload is
 * picked by the structure's type, and a member that is itself such a structure, or an array of
 * them, leads to another overload here. A count is visited before the array it measures, because a
 * visitor that reads fills the structure as it goes.
 */
#pragma once
// The fields of the published OPC structures, in declaration order, for marshalling
// (platform/rpc/Marshal.h). Every field travels; arrays are as long as their count fields.

#include "opc/opc_ae.h"
#include "opc/opcda.h"

template <class F>
void VisitFields(F& f, OPCSERVERSTATUS& value) {
  f(value.ftStartTime);
  f(value.ftCurrentTime);
  f(value.ftLastUpdateTime);
  f(value.dwServerState);
  f(value.dwGroupCount);
  f(value.dwBandWidth);
  f(value.wMajorVersion);
  f(value.wMinorVersion);
  f(value.wBuildNumber);
  f(value.wReserved);
  f(value.szVendorInfo);
}

template <class F>
void VisitFields(F& f, OPCITEMSTATE& value) {
  f(value.hClient);
  f(value.ftTimeStamp);
  f(value.wQuality);
  f(value.wReserved);
  f(value.vDataValue);
}

template <class F>
void VisitFields(F& f, OPCITEMDEF& value) {
  f(value.szAccessPath);
  f(value.szItemID);
  f(value.bActive);
  f(value.hClient);
  f(value.dwBlobSize);
  // The length is in bytes and was visited just before. With dwBlobSize at 0 there are no elements
  // to carry.
  f.Array(value.pBlob, value.dwBlobSize);
  f(value.vtRequestedDataType);
  f(value.wReserved);
}

template <class F>
void VisitFields(F& f, OPCITEMATTRIBUTES& value) {
  f(value.szAccessPath);
  f(value.szItemID);
  f(value.bActive);
  f(value.hClient);
  f(value.hServer);
  f(value.dwAccessRights);
  f(value.dwBlobSize);
  f.Array(value.pBlob, value.dwBlobSize);
  f(value.vtRequestedDataType);
  f(value.vtCanonicalDataType);
  f(value.dwEUType);
  f(value.vEUInfo);
}

template <class F>
void VisitFields(F& f, OPCITEMRESULT& value) {
  f(value.hServer);
  f(value.vtCanonicalDataType);
  f(value.wReserved);
  f(value.dwAccessRights);
  f(value.dwBlobSize);
  f.Array(value.pBlob, value.dwBlobSize);
}

template <class F>
void VisitFields(F& f, OPCITEMPROPERTY& value) {
  f(value.vtDataType);
  f(value.wReserved);
  f(value.dwPropertyID);
  f(value.szItemID);
  f(value.szDescription);
  f(value.vValue);
  f(value.hrErrorID);
  f(value.dwReserved);
}

template <class F>
void VisitFields(F& f, OPCITEMPROPERTIES& value) {
  f(value.hrErrorID);
  f(value.dwNumProperties);
  // Each element is an OPCITEMPROPERTY with strings and a VARIANT of its own, so one count here
  // leads to many nested allocations.
  f.Array(value.pItemProperties, value.dwNumProperties);
  f(value.dwReserved);
}

template <class F>
void VisitFields(F& f, OPCBROWSEELEMENT& value) {
  f(value.szName);
  f(value.szItemID);
  f(value.dwFlagValue);
  f(value.dwReserved);
  // Embedded by value, not through a pointer: its own count and array of properties are visited as
  // part of this element.
  f(value.ItemProperties);
}

template <class F>
void VisitFields(F& f, OPCITEMVQT& value) {
  f(value.vDataValue);
  f(value.bQualitySpecified);
  // Visited whether or not bQualitySpecified is set, as is the time stamp below, so the layout
  // does not depend on the flags' values.
  f(value.wQuality);
  f(value.wReserved);
  f(value.bTimeStampSpecified);
  f(value.dwReserved);
  f(value.ftTimeStamp);
}

template <class F>
void VisitFields(F& f, ONEVENTSTRUCT& value) {
  f(value.wChangeMask);
  f(value.wNewState);
  f(value.szSource);
  f(value.ftTime);
  f(value.szMessage);
  f(value.dwEventType);
  f(value.dwEventCategory);
  f(value.dwSeverity);
  f(value.szConditionName);
  f(value.szSubconditionName);
  f(value.wQuality);
  f(value.wReserved);
  f(value.bAckRequired);
  f(value.ftActiveTime);
  f(value.dwCookie);
  f(value.dwNumEventAttrs);
  f.Array(value.pEventAttributes, value.dwNumEventAttrs);
  f(value.szActorID);
}

template <class F>
void VisitFields(F& f, OPCEVENTSERVERSTATUS& value) {
  f(value.ftStartTime);
  f(value.ftCurrentTime);
  f(value.ftLastUpdateTime);
  f(value.dwServerState);
  f(value.wMajorVersion);
  f(value.wMinorVersion);
  f(value.wBuildNumber);
  f(value.wReserved);
  f(value.szVendorInfo);
}

template <class F>
void VisitFields(F& f, OPCCONDITIONSTATE& value) {
  f(value.wState);
  f(value.wReserved1);
  f(value.szActiveSubCondition);
  f(value.szASCDefinition);
  f(value.dwASCSeverity);
  f(value.szASCDescription);
  f(value.wQuality);
  f(value.wReserved2);
  f(value.ftLastAckTime);
  f(value.ftSubCondLastActive);
  f(value.ftCondLastActive);
  f(value.ftCondLastInactive);
  f(value.szAcknowledgerID);
  f(value.szComment);
  f(value.dwNumSCs);
  // Four parallel arrays share dwNumSCs: a count of 2 means two names, two definitions, two
  // severities and two descriptions.
  f.Array(value.pszSCNames, value.dwNumSCs);
  f.Array(value.pszSCDefinitions, value.dwNumSCs);
  f.Array(value.pdwSCSeverities, value.dwNumSCs);
  f.Array(value.pszSCDescriptions, value.dwNumSCs);
  f(value.dwNumEventAttrs);
  f.Array(value.pEventAttributes, value.dwNumEventAttrs);
  // One error per event attribute, hence the same count as pEventAttributes and not dwNumSCs.
  f.Array(value.pErrors, value.dwNumEventAttrs);
}

