/*
 * Keeps the current entry, its read-out texts, the picture pairs and the command states in step
 * with the slices of the time line. Changes arrive by two routes: the commands here edit the
 * slices themselves, and changes made on the time line come in through the handlers the
 * constructor installs. Commands that rebuild slices in several steps set SuppressSliceEvents
 * meanwhile, so that the handlers do not react to half-finished lists, and then repair pictures,
 * captions and grid themselves. The commands for two markers all work from MarkRange, which orders
 * the marks, snaps them to frames and finds their slices.
 */
#include "cutting/CutListEditor.h"

#include "analysis/StreamTimings.h"
#include "timeline/sTimeLine.h"
#include "toolkit/TimeHelpers.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Both are in ticks of the 27 MHz clock. AddEntry leaves the first as a gap before a new slice and
// halves the last slice only if it is at least as long as the second.
constexpr int64_t OneSecond = 27'000'000;
constexpr int64_t FourSeconds = 108'000'000;

} // namespace

// The handlers capture this, so the time line must outlive the editor, and the destructor has to
// take them off again.
TCutListEditor::TCutListEditor(TsTimeLine& TimeLine, TSettingLookup Settings)
    : timeLine_(TimeLine), settings_(std::move(Settings))
{
    timeLine_.OnChange = [this](TsTimeLine&, int SliceIndex, bool IsSliceIn, bool IsSliceOut) {
        TimeLineChange(SliceIndex, IsSliceIn, IsSliceOut);
    };
    timeLine_.OnInsertSlice = [this](TsTimeLine&, int64_t In, int64_t Out, bool& CanInsert, QString&) {
        TimeLineInsertSlice(In, Out, CanInsert);
    };
    timeLine_.OnAfterInsertSlice = [this](TSliceCollection&, int SliceIndex) { TimeLineAfterInsertSlice(SliceIndex); };
}

TCutListEditor::~TCutListEditor()
{
    timeLine_.OnChange = nullptr;
    timeLine_.OnInsertSlice = nullptr;
    timeLine_.OnAfterInsertSlice = nullptr;
}

// The German text is the key for Translate; English goes around it entirely.
QString TCutListEditor::Text(const char* English, const char* German) const
{
    if (EnglishTexts)
        return QString::fromUtf8(English);
    const QString german = QString::fromUtf8(German);
    return Translate ? Translate(german) : german;
}

// ---- Grid and entries ----

QStringList TCutListEditor::RowTexts() const
{
    QStringList rows;
    const TSliceCollection& slices = timeLine_.Slices();
    for (int i = 0; i < slices.Count(); ++i)
        rows << slices.GetSlice(i)->Slice_In() + QStringLiteral(" - ") + slices.GetSlice(i)->Slice_Out();
    return rows;
}

void TCutListEditor::RefreshGrid()
{
    const int count = timeLine_.Slices().Count();
    // The entry number is clamped to the rows that exist: entry 5 in a list of 3 gives row 2, and
    // entry 3 is loaded. An empty list gives -1, loads nothing and leaves the read-outs as they
    // were.
    const int row = count == 0 ? -1 : std::clamp(currentEntry_ - 1, 0, count - 1);
    if (row >= 0)
        LoadEntry(row + 1);
    if (OnGridChanged)
        OnGridChanged(*this, row);
}

// Does nothing for the entry that is already current. Where its texts may have changed under the
// same number, LoadEntry is the one to call.
void TCutListEditor::SelectEntry(int N)
{
    if (N > 0 && N != currentEntry_ && N <= timeLine_.Slices().Count())
        LoadEntry(N);
}

void TCutListEditor::LoadEntry(int N)
{
    if (N <= 0 || N > timeLine_.Slices().Count())
        return;
    currentEntry_ = N;
    const TSliceItem* slice = timeLine_.Slices().GetSlice(N - 1);
    cutInText_ = slice->Slice_In();
    cutOutText_ = slice->Slice_Out();
    Notify();
}

// Writes both read-out texts into the slice, not just the edited one, so both must belong to the
// current entry when this is called.
void TCutListEditor::ApplyPanelsToEntry()
{
    TSliceItem* slice = timeLine_.Slices().GetSlice(currentEntry_ - 1);
    if (!slice)
        return;
    slice->SetSlice_In(cutInText_);
    slice->SetSlice_Out(cutOutText_);
}

bool TCutListEditor::SetStart(const QString& TimeText)
{
    return SetEdge(TimeText, true);
}

bool TCutListEditor::SetEnd(const QString& TimeText)
{
    return SetEdge(TimeText, false);
}

// The text is validated and the move is tested before anything is written, so a refusal leaves
// read-outs and slice untouched. Exactly one of the two edge flags passed to CanMoveSliceEdge is
// true. The read-out is rebuilt from the parsed value, which brings typed text into the display
// form.
bool TCutListEditor::SetEdge(const QString& TimeText, bool IsIn)
{
    const std::string text = TimeText.toStdString();
    if (timeLine_.Slices().Count() == 0 || !IsValidTimeText(text))
        return false;
    const int64_t pcr = TimeTextToPcr(text);
    if (!timeLine_.CanMoveSliceEdge(currentEntry_ - 1, pcr, IsIn, !IsIn))
        return false;
    (IsIn ? cutInText_ : cutOutText_) = QString::fromStdString(PcrToTimeTextNoSign(pcr));
    ApplyPanelsToEntry();
    Notify();
    return true;
}

bool TCutListEditor::RoomFor(int Extra)
{
    // Counts the slices as they would be afterwards, so it must be asked before the insertion.
    if (timeLine_.Slices().Count() + Extra <= MaxCutAreas)
        return true;
    if (Tell)
        Tell(Text("Additional cutting area not possible!", "Weiterer Schnittbreich nicht möglich!"));
    return false;
}

void TCutListEditor::AddEntry()
{
    TSliceCollection& slices = timeLine_.Slices();
    if (!RoomFor(1))
        return;
    // The first entry covers the time line from 0 to its end.
    if (slices.Count() == 0) {
        slices.AddSlice(QStringLiteral("1"), 0, timeLine_.MaxPCR());
        removeEnabled_ = true;
        Notify();
        return;
    }
    // A new slice starts one second after the last one and runs to the end of the time line. If no
    // room is left there, the last slice gives up its second half: with an end at 60 s and a last
    // slice of 50-60 s, that slice becomes 50-55 s and the new one 56-60 s. For a slice ending at
    // the time line's end, the four second minimum still leaves the new one a second: 56-60 s
    // becomes 56-58 s and 59-60 s.
    int64_t start = timeLine_.SlicesEndPCR() + OneSecond;
    if (timeLine_.MaxPCR() <= start) {
        TSliceItem* last = slices.GetSlice(slices.Count() - 1);
        const int64_t length = last->Slice_Out_PCR() - last->Slice_In_PCR();
        if (length < FourSeconds) {
            if (Tell)
                Tell(Text("Additional cutting area not possible!", "Weiterer Schnittbreich nicht möglich!"));
            return;
        }
        last->SetSlice_Out_PCR(last->Slice_In_PCR() + length / 2);
        start = last->Slice_Out_PCR() + OneSecond;
    }
    slices.AddSlice(QString::number(slices.Count() + 1), start, timeLine_.MaxPCR());
    removeEnabled_ = slices.Count() > 0;
    SelectEntry(slices.Count());
    Notify();
}

// Removing needs at least two slices, so this command cannot empty the list. Without an Ask
// handler the answer counts as No.
void TCutListEditor::RemoveEntry()
{
    TSliceCollection& slices = timeLine_.Slices();
    if (slices.Count() < 2 || currentEntry_ <= 0)
        return;
    const QString question =
        Text("Remove selected entry %d ?", "Aktuellen Schnittbereich %d löschen?").replace(QStringLiteral("%d"), QString::number(currentEntry_));
    if (!Ask || !Ask(question))
        return;
    slices.DeleteSlice(currentEntry_ - 1);
    removeEnabled_ = slices.Count() > 1;
    DeletePicturePairs(currentEntry_ - 1, 1);
    RenumberCaptions();
    // Removing the last entry makes entry 1 current. Otherwise the number stays and now means the
    // following slice: after removing entry 2 of 3, entry 2 is the former third, and RefreshGrid
    // loads its texts.
    if (slices.Count() < currentEntry_)
        LoadEntry(1);
    RefreshGrid();
    Notify();
}

void TCutListEditor::ClearList()
{
    if (!Ask || !Ask(Text("Clear cutting list?", "Gesamte Schnittliste löschen?")))
        return;
    // With the events on, adding the slice could make TimeLineAfterInsertSlice insert a picture
    // pair as well, besides the one inserted by hand below.
    SuppressSliceEvents = true;
    timeLine_.ClearSlices();
    pictures_.Clear();
    timeLine_.Slices().AddSlice(QStringLiteral("1"), 0, timeLine_.MaxPCR());
    pictures_.InsertPicturePair(0);
    RetakePictures(0);
    removeEnabled_ = true;
    LoadEntry(1);
    SuppressSliceEvents = false;
    RefreshGrid();
    Notify();
}

void TCutListEditor::Invert()
{
    // The gaps are one more than the slices when neither end of the time line is wanted.
    TSliceCollection& slices = timeLine_.Slices();
    // Example: slices 10-20 s and 30-40 s on a time line of 0-60 s leave the gaps 0-10, 20-30 and
    // 40-60 s, three for two. Only then is room for one more needed.
    if (slices.Count() > 0 && slices.GetSlice(0)->Slice_In_PCR() > timeLine_.MinPCR() &&
        slices.GetSlice(slices.Count() - 1)->Slice_Out_PCR() < timeLine_.MaxPCR() && !RoomFor(1))
        return;
    // The slices it rewrites and the one it may add pass the editor's reactions: the list is stored and
    // an added slice gets its pictures.
    timeLine_.InvertSlices();
    // When the slices touch both ends there is one gap fewer: 0-20 s and 40-60 s of 60 s become
    // the single slice 20-40 s, so the last picture pair is dropped.
    if (ScreenshotsEnabled && timeLine_.Slices().Count() < pictures_.Count() / 2)
        DeletePicturePairs(pictures_.Count() / 2 - 1, 1);
    removeEnabled_ = timeLine_.Slices().Count() > 1;
    RefreshGrid();
    Notify();
}

// A caption is the slice's position counted from 1, so an insertion or deletion in the middle
// makes the later ones stale until this has run.
void TCutListEditor::RenumberCaptions()
{
    TSliceCollection& slices = timeLine_.Slices();
    for (int i = 0; i < slices.Count(); ++i)
        slices.GetSlice(i)->SetCaption(QString::number(i + 1));
}

// ---- Markers ----

int64_t TCutListEditor::FrameStep() const
{
    // Written as a negation so that a NaN rate also counts as unknown.
    if (!(MovieFramePerSecond > 0))
        return 0;
    // At 25 frames per second the step is 1,080,000 ticks.
    return static_cast<int64_t>(std::nearbyint(27'000'000.0 / MovieFramePerSecond));
}

int64_t TCutListEditor::SnapToFrame(int64_t PCR) const
{
    const int64_t f = FrameStep();
    if (f <= 0)
        return PCR;
    // Rounds to the nearest frame, not down: at a step of 1,080,000, a PCR of 1,700,000 is 1.57
    // frames and becomes 2,160,000. Under the default rounding mode an exact half goes to the even
    // frame.
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(PCR) / static_cast<double>(f))) * f;
}

// Fills the first marker, then the second; once both are shown, the nearer one moves to the
// position. With marks at 10 s and 50 s and the position at 20 s, the first moves. On equal
// distances the second moves. A mark that was just placed has distance 0, so the last step leaves
// the other one alone.
void TCutListEditor::SetMark()
{
    TTimeLineMarker& m1 = timeLine_.Marker1();
    TTimeLineMarker& m2 = timeLine_.Marker2();
    const int64_t position = timeLine_.Position();
    if (!m1.Visible()) {
        m1.SetPosition(position);
        m1.SetVisible(true);
    } else if (!m2.Visible()) {
        m2.SetPosition(position);
        m2.SetVisible(true);
    }
    if (m1.Visible() && m2.Visible()) {
        const int64_t d1 = std::llabs(m1.Position() - position);
        const int64_t d2 = std::llabs(m2.Position() - position);
        (d1 < d2 ? m1 : m2).SetPosition(position);
    }
    UpdateMarkerCommands();
}

void TCutListEditor::RemoveFirstMarker()
{
    markerCommands_.Cut = false;
    markerCommands_.Add = false;
    markerCommands_.RemoveFirst = false;
    timeLine_.Marker1().SetVisible(false);
    timeLine_.Marker1().SetPosition(0);
    Notify();
}

void TCutListEditor::RemoveSecondMarker()
{
    markerCommands_.Cut = false;
    markerCommands_.Add = false;
    markerCommands_.RemoveSecond = false;
    timeLine_.Marker2().SetVisible(false);
    timeLine_.Marker2().SetPosition(0);
    Notify();
}

// A hidden marker is also put back to 0, because CutBetweenMarks compares the two positions before
// it looks at visibility.
void TCutListEditor::RemoveMarks()
{
    for (TTimeLineMarker* m : {&timeLine_.Marker1(), &timeLine_.Marker2()}) {
        m->SetVisible(false);
        m->SetPosition(0);
    }
    markerCommands_ = TMarkerCommands{};
    Notify();
}

// A and B are the marks in time order on the frame grid, a and b the indexes of the slices holding
// them, negative for a mark in a gap. The indexes are valid only until slices are inserted or
// deleted.
TCutListEditor::TMarkRange TCutListEditor::MarkRange() const
{
    const TTimeLineMarker& m1 = timeLine_.Marker1();
    const TTimeLineMarker& m2 = timeLine_.Marker2();
    // On equal positions the second marker counts as the earlier one.
    const bool firstEarlier = m1.Position() < m2.Position();
    TMarkRange r;
    r.A = SnapToFrame(firstEarlier ? m1.Position() : m2.Position());
    r.B = SnapToFrame(firstEarlier ? m2.Position() : m1.Position());
    r.a = timeLine_.FindSliceAt(r.A);
    r.b = timeLine_.FindSliceAt(r.B);
    return r;
}

// The cases here mirror the branches of CutBetweenMarks and AddBetweenMarks; a change in one has
// to be made in the others, or a command is offered that then refuses. The flags are collected in
// a fresh value, so none survives from the previous state.
void TCutListEditor::UpdateMarkerCommands()
{
    const TTimeLineMarker& m1 = timeLine_.Marker1();
    const TTimeLineMarker& m2 = timeLine_.Marker2();
    TMarkerCommands c;
    if (m1.Visible() && m2.Visible()) {
        const TMarkRange r = MarkRange();
        // Both marks in gaps: if a slice edge lies between them there is something to cut,
        // otherwise the range is free to be added. Both in one slice: only cutting makes sense. In
        // the remaining cases both are possible.
        if (r.a < 0 && r.b < 0) {
            c.Cut = timeLine_.RangeHoldsSliceEdge(r.A, r.B);
            c.Add = !c.Cut;
        } else if (r.a == r.b) {
            c.Cut = true;
        } else {
            c.Cut = c.Add = true;
        }
        c.DeleteBetween = c.Cut;
    } else if (m1.Visible() || m2.Visible()) {
        const TTimeLineMarker& shown = m1.Visible() ? m1 : m2;
        // With a single marker, Cut is offered only over a slice. Divide is offered anywhere and
        // checks the place itself when it runs.
        c.Cut = timeLine_.FindSliceAt(SnapToFrame(shown.Position())) >= 0;
        c.Divide = true;
        c.CutDivides = true;
    }
    c.AddBetween = c.Add;
    c.RemoveFirst = m1.Visible();
    c.RemoveSecond = m2.Visible();
    markerCommands_ = c;
    Notify();
}

// Removes the marked range from the list. Refusals return before AfterListChange, so the marks
// stay for another try.
bool TCutListEditor::CutBetweenMarks()
{
    const TTimeLineMarker& m1 = timeLine_.Marker1();
    const TTimeLineMarker& m2 = timeLine_.Marker2();
    if (m1.Position() == m2.Position())
        return false;
    bool changed = false;
    if (m1.Visible() != m2.Visible()) {
        changed = Divide();
    } else if (m1.Visible()) {
        TSliceCollection& slices = timeLine_.Slices();
        const TMarkRange r = MarkRange();
        if (r.a < 0 && r.b < 0) {
            if (!timeLine_.RangeHoldsSliceEdge(r.A, r.B))
                return false;
            const int count = timeLine_.Slices().Count();
            SuppressSliceEvents = true;
            DeleteSlicesInRange(r.A, r.B);
            SuppressSliceEvents = false;
            // Success is judged by the count, since in this case deleting whole slices is the only
            // change made.
            changed = timeLine_.Slices().Count() != count;
        } else if (r.a == r.b) {
            if (!RoomFor(1))
                return false;
            SuppressSliceEvents = true;
            // Both marks in one slice cut a hole into it: 10-60 s with marks at 20 and 40 s
            // becomes 10-20 s and 40-60 s. The old end has to be saved first because shortening
            // the slice overwrites it.
            TSliceItem* slice = slices.GetSlice(r.a);
            const int64_t oldOut = slice->Slice_Out_PCR();
            slice->SetSlice_Out_PCR(r.A);
            slices.InsertSlice(r.a + 1, QString::number(r.a + 2), r.B, oldOut);
            SuppressSliceEvents = false;
            // The new pair goes in at the first part's place. Both parts are taken again, so it
            // does not matter which of them held the old pictures.
            InsertPicturePair(r.a);
            RetakePictures(r.a);
            RetakePictures(r.a + 1);
            changed = true;
        } else {
            // The marks lie in different slices, or one lies in a gap. Slices wholly between them
            // go, and those holding a mark are trimmed to it: 10-30, 40-50 and 60-90 s with marks
            // at 20 and 70 s leave 10-20 and 70-90 s.
            SuppressSliceEvents = true;
            if (timeLine_.RangeHoldsSliceEdge(r.A, r.B))
                DeleteSlicesInRange(r.A, r.B);
            // The deletion moved the indexes; the slices holding the marks are found again.
            const int a = timeLine_.FindSliceAt(r.A);
            const int b = timeLine_.FindSliceAt(r.B);
            // A mark in a gap finds no slice, and its side needs no trimming.
            if (TSliceItem* slice = slices.GetSlice(a))
                slice->SetSlice_Out_PCR(r.A);
            if (TSliceItem* slice = slices.GetSlice(b))
                slice->SetSlice_In_PCR(r.B);
            SuppressSliceEvents = false;
            if (a >= 0)
                RetakePictures(a);
            if (b >= 0)
                RetakePictures(b);
            changed = true;
        }
    }
    if (changed)
        AfterListChange();
    return changed;
}

// Splits the slice under the one visible marker so that no frame is lost: the first part ends one
// frame step before the marker and the second starts on it. At 25 frames per second and a marker
// at 270,000,000 the first part ends at 268,920,000.
bool TCutListEditor::Divide()
{
    const TTimeLineMarker& shown = timeLine_.Marker1().Visible() ? timeLine_.Marker1() : timeLine_.Marker2();
    const int64_t f = FrameStep();
    // Without a frame rate there is no frame before the marker to end the first part on.
    if (f <= 0)
        return false;
    const int64_t a = SnapToFrame(shown.Position());
    const int i = timeLine_.FindSliceAt(a);
    TSliceItem* slice = timeLine_.Slices().GetSlice(i);
    // On the slice's in point the first part would have to end before it starts: the setter refuses that,
    // and the second part would then lie over the whole slice.
    if (!slice || a - f < slice->Slice_In_PCR() || !RoomFor(1))
        return false;
    SuppressSliceEvents = true;
    const int64_t oldOut = slice->Slice_Out_PCR();
    slice->SetSlice_Out_PCR(a - f);
    timeLine_.Slices().InsertSlice(i + 1, QString::number(i + 2), a, oldOut);
    SuppressSliceEvents = false;
    InsertPicturePair(i);
    RetakePictures(i);
    RetakePictures(i + 1);
    return true;
}

// Adds the marked range to the list, as a new slice when it lies free in a gap, otherwise by
// joining or extending the slices the marks touch.
bool TCutListEditor::AddBetweenMarks()
{
    const TTimeLineMarker& m1 = timeLine_.Marker1();
    const TTimeLineMarker& m2 = timeLine_.Marker2();
    if (m1.Position() == m2.Position() || !m1.Visible() || !m2.Visible())
        return false;
    TSliceCollection& slices = timeLine_.Slices();
    const TMarkRange r = MarkRange();
    if (r.a < 0 && r.b < 0) {
        if (timeLine_.RangeHoldsSliceEdge(r.A, r.B))
            return false;
        // Null means that no slice was made; the marks then stay.
        TSliceItem* added = timeLine_.NewSlice(QString::number(slices.Count() + 1), r.A, r.B);
        if (!added)
            return false;
        removeEnabled_ = true;
        RefreshGrid();
        if (WindowReady && ScreenshotsEnabled)
            RetakePictures(added->Index());
        RemoveMarks();
        // The new slice may lie between others, so its index is asked of the slice itself and not
        // taken from the count.
        SelectEntry(added->Index() + 1);
        return true;
    }
    if (r.a == r.b)
        return false;
    if (r.a >= 0 && r.b > r.a) {
        // Joins all slices from a to b into the first: 10-20, 30-40 and 50-60 s with marks at 15
        // and 55 s become 10-60 s. The end of the last one is saved before that slice is deleted.
        const int64_t keptOut = slices.GetSlice(r.b)->Slice_Out_PCR();
        // The index stays fixed because the following slices move down with each deletion: for a =
        // 1 and b = 3, index 2 is deleted twice.
        for (int k = r.a + 1; k <= r.b; ++k)
            slices.DeleteSlice(r.a + 1);
        DeletePicturePairs(r.a + 1, r.b - r.a);
        slices.GetSlice(r.a)->SetSlice_Out_PCR(keptOut);
        RetakePictures(r.a);
    } else {
        // One mark lies in a gap, and the slice holding the other is stretched to it: 40-60 s with
        // marks at 20 and 50 s becomes 20-60 s. Slices wholly inside the range are deleted first,
        // which moves the indexes, so the slice to stretch is looked up again afterwards.
        if (timeLine_.RangeHoldsSliceEdge(r.A, r.B))
            DeleteSlicesInRange(r.A, r.B);
        const int kept = timeLine_.FindSliceAt(r.a < 0 ? r.B : r.A);
        if (TSliceItem* slice = slices.GetSlice(kept)) {
            if (r.a < 0)
                slice->SetSlice_In_PCR(r.A);
            else
                slice->SetSlice_Out_PCR(r.B);
            RetakePictures(kept);
        }
    }
    AfterListChange();
    return true;
}

// Captions and the remove state are settled before the grid is refreshed. The marks go last, since
// their range has been used up.
void TCutListEditor::AfterListChange()
{
    RenumberCaptions();
    removeEnabled_ = timeLine_.Slices().Count() > 1;
    RefreshGrid();
    RemoveMarks();
}

// ---- The time line's events ----

void TCutListEditor::TimeLineChange(int SliceIndex, bool IsSliceIn, bool IsSliceOut)
{
    if (SuppressSliceEvents || !WindowReady)
        return;
    const TSliceItem* slice = timeLine_.Slices().GetSlice(SliceIndex);
    if (!slice)
        return;
    // A change on another slice only makes that one current; loading it already brings in its new
    // texts. Showing the point and taking a picture are left to changes of the current entry.
    if (SliceIndex + 1 != currentEntry_) {
        SelectEntry(SliceIndex + 1);
    } else {
        // While an edge is dragged the picture waits for the release (OnAfterChange of the view).
        const bool takePicture = ScreenshotsEnabled && AutoScreenshot && timeLine_.TimeLineState() == TTimeLineState::tls_ready;
        // The player is told to show the point before the picture is asked for, because the
        // picture comes from the frame shown. Slice n owns picture 2n for its start and 2n + 1 for
        // its end, so slice 3 has 6 and 7.
        if (IsSliceIn) {
            cutInText_ = slice->Slice_In();
            if (OnShowPoint)
                OnShowPoint(*this, slice->Slice_In_PCR());
            if (takePicture && OnTakeCurrentPicture)
                OnTakeCurrentPicture(*this, 2 * SliceIndex);
        }
        if (IsSliceOut) {
            cutOutText_ = slice->Slice_Out();
            if (OnShowPoint)
                OnShowPoint(*this, slice->Slice_Out_PCR());
            if (takePicture && OnTakeCurrentPicture)
                OnTakeCurrentPicture(*this, 2 * SliceIndex + 1);
        }
        Notify();
    }
    if (OnGridChanged)
        OnGridChanged(*this, currentEntry_ - 1);
    // A drag changes the edge at every mouse move: the list is stored once the button is released.
    if (timeLine_.TimeLineState() == TTimeLineState::tls_ChangingSlice)
        lastListPending_ = true;
    else
        SaveLastCuttingList();
}

void TCutListEditor::TimeLineInsertSlice(int64_t In, int64_t Out, bool& CanInsert)
{
    // The room is checked before the question, so nobody confirms an insertion that would then be
    // refused.
    if (!RoomFor(1)) {
        CanInsert = false;
        return;
    }
    const QString question = Text("Insert new area into the cutting list?", "Neuen Bereich in die Schnittliste einfügen?") +
                             QStringLiteral("\r") + QString::fromStdString(PcrToTimeTextNoSign(In)) + QStringLiteral(" - ") +
                             QString::fromStdString(PcrToTimeTextNoSign(Out));
    if (Ask && Ask(question)) {
        // The slice is not in the list yet: a count above 0 here means at least two slices
        // afterwards, which is what RemoveEntry needs.
        removeEnabled_ = timeLine_.Slices().Count() > 0;
        Notify();
    } else {
        CanInsert = false;
    }
}

void TCutListEditor::TimeLineAfterInsertSlice(int SliceIndex)
{
    if (SuppressSliceEvents)
        return;
    RenumberCaptions();
    RefreshGrid();
    // A pair is added only while there are fewer pairs than slices, so a slice that already has
    // its pictures does not get a second pair.
    if (ScreenshotsEnabled && pictures_.Count() / 2 < timeLine_.Slices().Count()) {
        pictures_.InsertPicturePair(2 * SliceIndex);
        if (WindowReady)
            RetakePictures(SliceIndex);
    }
    // SelectEntry skips an unchanged number, but after an insertion the same number can mean a
    // different slice. LoadEntry therefore reads the texts in any case.
    SelectEntry(SliceIndex + 1);
    LoadEntry(SliceIndex + 1);
    if (OnGridChanged)
        OnGridChanged(*this, currentEntry_ - 1);
}

void TCutListEditor::TimeLineAfterChange()
{
    // Pending only if a drag really changed an edge; a plain release stores nothing.
    if (lastListPending_) {
        lastListPending_ = false;
        SaveLastCuttingList();
    }
}

// ---- The last cutting list ----

void TCutListEditor::SaveLastCuttingList()
{
    // The whole list is written into memory first and stored as one binary value, replacing the
    // previous list.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    timeLine_.SaveSlicesToStream(buffer);
    settings_.WriteBinary(LastKey, Last::Last_CuttingList, bytes);
}

void TCutListEditor::Notify()
{
    if (OnEntryChanged)
        OnEntryChanged(*this);
}

// ---- Pictures ----

void TCutListEditor::InsertPicturePair(int Slice)
{
    // The image list takes a picture index for inserting, hence the doubling, while
    // DeletePicturePairs hands it the slice index unchanged.
    if (ScreenshotsEnabled)
        pictures_.InsertPicturePair(2 * Slice);
}

void TCutListEditor::DeletePicturePairs(int Slice, int N)
{
    if (ScreenshotsEnabled)
        pictures_.DeletePicturePairs(Slice, N);
}

void TCutListEditor::RetakePictures(int Slice)
{
    // Passed on whether or not ScreenshotsEnabled is set; the handler has to decide if pictures
    // are wanted.
    if (OnRetakePictures)
        OnRetakePictures(*this, Slice);
}

void TCutListEditor::DeleteSlicesInRange(int64_t A, int64_t B)
{
    // The first index must be found before the deletion, while the slices are still there. The
    // deleted ones are consecutive, so index and number are enough to remove their pairs.
    const int first = timeLine_.FirstSliceInRange(A, B);
    const int deleted = timeLine_.DeleteSlicesInRange(A, B);
    if (first >= 0)
        DeletePicturePairs(first, deleted);
}
