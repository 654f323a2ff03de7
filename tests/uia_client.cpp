#include "uia_client.h"

namespace testing_support::uia {

namespace {

struct Condition {
    int type;  // ConditionType_True is 0
};
struct CacheRequest {
    Condition* view;
    int scope;  // TreeScope_Element is 1
    int* properties;
    int propertyCount;
    int* patterns;
    int patternCount;
    int mode;  // AutomationElementMode_Full is 1
};

HMODULE library() {
    static const HMODULE loaded = LoadLibraryW(L"uiautomationcore.dll");
    return loaded;
}

template <class Function>
Function* entry(const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library(), name)));
}

void note(HRESULT* hr, HRESULT value) {
    if (hr != nullptr) *hr = value;
}

}  // namespace

Node nodeFromHandle(HWND window, HRESULT* hr) {
    Node node = nullptr;
    note(hr, entry<HRESULT WINAPI(HWND, Node*)>("UiaNodeFromHandle")(window, &node));
    return node;
}

Node navigate(Node from, Direction direction, HRESULT* hr) {
    Condition condition{0};
    CacheRequest request{&condition, 1, nullptr, 0, nullptr, 0, 1};
    SAFEARRAY* found = nullptr;
    BSTR tree = nullptr;
    using Navigate = HRESULT WINAPI(Node, int, Condition*, CacheRequest*, SAFEARRAY**, BSTR*);
    note(hr, entry<Navigate>("UiaNavigate")(from, direction, &condition, &request, &found, &tree));
    SysFreeString(tree);
    Node node = nullptr;
    if (found != nullptr) {
        LONG index[2] = {0, 0};
        VARIANT element;
        VariantInit(&element);
        if (SUCCEEDED(SafeArrayGetElement(found, index, &element)))
            entry<HRESULT WINAPI(VARIANT*, Node*)>("UiaHUiaNodeFromVariant")(&element, &node);
        SafeArrayDestroy(found);
    }
    return node;
}

void release(Node node) {
    if (node != nullptr) entry<BOOL WINAPI(Node)>("UiaNodeRelease")(node);
}

namespace {

HRESULT property(Node node, int id, VARIANT* value) {
    VariantInit(value);
    return entry<HRESULT WINAPI(Node, int, VARIANT*)>("UiaGetPropertyValue")(node, id, value);
}

}  // namespace

std::wstring text(Node node, int id, HRESULT* hr) {
    VARIANT value;
    note(hr, property(node, id, &value));
    std::wstring result = V_VT(&value) == VT_BSTR ? std::wstring(V_BSTR(&value), SysStringLen(V_BSTR(&value))) : L"(none)";
    VariantClear(&value);
    return result;
}

long number(Node node, int id, HRESULT* hr) {
    VARIANT value;
    note(hr, property(node, id, &value));
    const long result = V_VT(&value) == VT_I4 ? V_I4(&value) : -1;
    VariantClear(&value);
    return result;
}

std::vector<long> runtimeId(Node node, HRESULT* hr) {
    VARIANT value;
    note(hr, property(node, runtimeIdProperty, &value));
    std::vector<long> id;
    if (V_VT(&value) == (VT_ARRAY | VT_I4)) {
        LONG low = 0, high = -1;
        SafeArrayGetLBound(V_ARRAY(&value), 1, &low);
        SafeArrayGetUBound(V_ARRAY(&value), 1, &high);
        for (LONG i = low; i <= high; ++i) {
            LONG part = 0;
            SafeArrayGetElement(V_ARRAY(&value), &i, &part);
            id.push_back(part);
        }
    }
    VariantClear(&value);
    return id;
}

std::wstring describe(Node node) {
    if (node == nullptr) return L"(no element)";
    const std::vector<long> id = runtimeId(node);
    return text(node, nameProperty) + L"|" + std::to_wstring(number(node, controlTypeProperty)) + L"|" +
           text(node, itemStatusProperty) + L"|" + (id.empty() ? L"(no id)" : std::to_wstring(id.back()));
}

}  // namespace testing_support::uia
