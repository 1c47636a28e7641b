#pragma once
// The Simple MAPI records and the one call the support mail makes, as the interface defines them
// (the mingw-w64 headers lack the wide forms).
#include <windows.h>

struct MapiRecipDescW {
  ULONG ulReserved;
  ULONG ulRecipClass;
  PWSTR lpszName;
  PWSTR lpszAddress;
  ULONG ulEIDSize;
  PVOID lpEntryID;
};

struct MapiFileDescW {
  ULONG ulReserved;
  ULONG flFlags;
  ULONG nPosition;
  PWSTR lpszPathName;
  PWSTR lpszFileName;
  PVOID lpFileType;
};

struct MapiMessageW {
  ULONG ulReserved;
  PWSTR lpszSubject;
  PWSTR lpszNoteText;
  PWSTR lpszMessageType;
  PWSTR lpszDateReceived;
  PWSTR lpszConversationID;
  ULONG flFlags;
  MapiRecipDescW* lpOriginator;
  ULONG nRecipCount;
  MapiRecipDescW* lpRecips;
  ULONG nFileCount;
  MapiFileDescW* lpFiles;
};

using MapiSendMailW = ULONG(WINAPI*)(ULONG_PTR session, ULONG_PTR ui_param, MapiMessageW* message, ULONG flags,
                                     ULONG reserved);

inline constexpr ULONG MAPI_TO_CLASS = 1;
inline constexpr ULONG MAPI_LOGON_UI_AND_DIALOG = 0x1 | 0x8;
inline constexpr ULONG MAPI_SUCCESS = 0;
inline constexpr ULONG MAPI_USER_ABORTED = 1;
