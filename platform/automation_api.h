#pragma once
// What MinGW's headers lack of UI Automation's provider side: the Grid
// and GridItem pattern interfaces and the few ids and codes we answer
// with. (Its uiautomationcoreapi.h does not compile as C++.)

#include <windows.h>
#include <oleacc.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

namespace platform::automation {

inline constexpr LONG rootObjectId = -25;  // UiaRootObjectId
inline constexpr int appendRuntimeId = 3;  // UiaAppendRuntimeId
inline constexpr HRESULT elementNotAvailable = static_cast<HRESULT>(0x80040201);  // UIA_E_ELEMENTNOTAVAILABLE
inline constexpr HRESULT elementNotEnabled = static_cast<HRESULT>(0x80040200);    // UIA_E_ELEMENTNOTENABLED
inline constexpr HRESULT timeout = static_cast<HRESULT>(0x80131505);               // UIA_E_TIMEOUT

// UiaRaiseNotificationEvent's NotificationKind and NotificationProcessing.
enum class NotificationKind { itemAdded = 0, itemRemoved = 1, actionCompleted = 2, actionAborted = 3, other = 4 };
enum class NotificationProcessing { importantAll = 0, importantMostRecent = 1, all = 2, mostRecent = 3, currentThenMostRecent = 4 };

// Not among MinGW's control type ids (uiautomationclient.h has the rest).
inline constexpr CONTROLTYPEID dataGridControlType = 50028;
inline constexpr CONTROLTYPEID dataItemControlType = 50029;

}  // namespace platform::automation

// The pattern interfaces, as uiautomationcore.idl declares them.
MIDL_INTERFACE("b17d6187-0907-464b-a168-0ef17a1572b1")
IGridProvider : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetItem(int row, int column, IRawElementProviderSimple** pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RowCount(int* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ColumnCount(int* pRetVal) = 0;
};
__CRT_UUID_DECL(IGridProvider, 0xb17d6187, 0x0907, 0x464b, 0xa1, 0x68, 0x0e, 0xf1, 0x7a, 0x15, 0x72, 0xb1)

MIDL_INTERFACE("d02541f1-fb81-4d64-ae32-f520f8a6dbd1")
IGridItemProvider : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_Row(int* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Column(int* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RowSpan(int* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ColumnSpan(int* pRetVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContainingGrid(IRawElementProviderSimple** pRetVal) = 0;
};
__CRT_UUID_DECL(IGridItemProvider, 0xd02541f1, 0xfb81, 0x4d64, 0xae, 0x32, 0xf5, 0x20, 0xf8, 0xa6, 0xdb, 0xd1)
