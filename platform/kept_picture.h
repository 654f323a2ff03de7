#pragma once
// The picture a form keeps of its client area (form.h): a 32-bit bitmap
// in a memory DC whose pixels are written directly, shapes given in twips,
// where the shapes have their edges (so that a mouse press maps back to
// what it hit), and what has been drawn but is not on the screen yet.

#include "gdi_owners.h"

#include <windows.h>

#include <climits>
#include <vector>

namespace platform {

class KeptPicture {
public:
    KeptPicture() = default;
    KeptPicture(const KeptPicture&) = delete;
    KeptPicture& operator=(const KeptPicture&) = delete;

    // A picture of that many pixels in the face colour, shown on `window`.
    void create(HWND window, int width, int height);
    // No picture; a batch still open stays open.
    void reset() noexcept;
    explicit operator bool() const noexcept { return static_cast<bool>(dc_); }

    // The shapes, as Form describes them (form.h), in twips.
    void line(int x1, int y1, int x2, int y2, COLORREF color, int width);
    void box(int x1, int y1, int x2, int y2, COLORREF color);
    void filledBox(int x1, int y1, int x2, int y2, COLORREF color);

    // One pixel; CLR_INVALID outside the picture.
    COLORREF pixel(int x, int y) const noexcept;

    // Where a press on pixel column x (row y) lies, in twips: at the edge
    // of a shape drawn there last, else at the pixel's centre.
    float twipsAtColumn(int x) const noexcept;
    float twipsAtRow(int y) const noexcept;

    // That part of the picture onto `target`, at the same place.
    void copyTo(HDC target, const RECT& area) const noexcept;

    // What is drawn over every copy of the picture onto the window, on the
    // screen only (a focus cue): handed the window's DC and the area just
    // copied, and nothing beyond it.
    class Overlay {
    public:
        virtual void drawOver(HDC screen, const RECT& copied) const noexcept = 0;

    protected:
        ~Overlay() = default;
    };
    void overlay(const Overlay* over) noexcept { overlay_ = over; }
    // That part of the picture onto the shown window now, the overlay over
    // it: for an overlay that changed.
    void refresh(const RECT& area) noexcept;

    // While one is open, what is drawn reaches the window only when the
    // outermost closes, in one copy (Form::DrawingBatch).
    class Batch {
    public:
        explicit Batch(KeptPicture& picture) noexcept;
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        KeptPicture& picture_;
    };

private:
    static constexpr int noEdge = INT_MIN;

    // As a RECT, whose right and bottom edges are outside it.
    RECT pixelRect(int x1, int y1, int x2, int y2) const noexcept;
    void noteEdges(int x1, int y1, int x2, int y2) noexcept;
    void fill(RECT area, COLORREF color) noexcept;
    // Drawn: onto the screen now, or when the batch closes.
    void drawn(const RECT& area) noexcept;
    void showOnScreen(const RECT& area) noexcept;

    HWND window_ = nullptr;
    const Overlay* overlay_ = nullptr;
    // The bitmap outlives the DC that holds it (members go in reverse).
    unique_hbitmap bitmap_;
    unique_hdc dc_;
    // The pixels, written directly: a GDI call per shape costs more than
    // the shape (0x00RRGGBB, top row first).
    DWORD* pixels_ = nullptr;
    int wide_ = 0;
    int high_ = 0;
    // Per pixel column and row, the twips coordinate of the shape edge
    // drawn there last, or noEdge.
    std::vector<int> columnEdges_;
    std::vector<int> rowEdges_;
    // Drawn but not yet shown (see Batch).
    int batches_ = 0;
    RECT unshown_{};
    bool anyUnshown_ = false;
};

}  // namespace platform
