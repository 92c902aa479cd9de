// What a row of the quota entries list costs in memory: the growth of the resident set from
// just before a load of the list until its sorted rows are drawn, per row. Against the bytes
// of the records' own fields: the record object and the heap blocks of its texts.
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>

#include "Bench.h"
#include "entries/frmQuotaEntries.h"
#include "platform/ui/ListView.h"
#include "users/clsUsers.h"
#include "users/colUsers.h"

namespace {

// The heap bytes of a text beyond what the string object itself holds: none for a short
// text kept inside the object, else its capacity and the terminating zero.
int64_t HeapBytes(const std::string& text) {
    const char* data = text.data();
    const char* object = reinterpret_cast<const char*>(&text);
    const bool inside = data >= object && data < object + sizeof text;
    return inside ? 0 : static_cast<int64_t>(text.capacity()) + 1;
}

// The record object and the heap blocks of its texts: what its fields need, whatever holds
// the record (collection, shared ownership, list rows) and whatever the allocator adds.
int64_t FieldBytes(const clsUsers& record) {
    int64_t bytes = sizeof(clsUsers);
    bytes += HeapBytes(record.Guid().Text());
    bytes += HeapBytes(record.NameText());
    bytes += HeapBytes(record.ADsPath().Text());
    bytes += HeapBytes(record.DomainNameText());
    bytes += HeapBytes(record.LogonNameText());
    bytes += HeapBytes(record.StatusText());
    bytes += HeapBytes(record.IndexText());
    return bytes;
}

Bench::Result MemoryFigure(const Bench::Settings& settings) {
    const int32_t users = settings.users;
    Bench::TempGeneratedMachine generated(users, users / 2);
    Bench::MessageRecorder recorder;

    Bench::Result result;
    result.unit = Bench::Unit::kBytes;
    result.subject = "growth of the resident set per row, from before a load of " +
                     std::to_string(users) + " users until the sorted rows are drawn";
    result.baseline = "the records' own fields: sizeof(clsUsers) and their texts' heap blocks";
    result.targetValue = 400;
    result.targetRatio = 1.5;

    // The window's opening makes its controls and reads the machine file for the first time
    // (the file's pages, the store's cache): a cost of the window and of the file, not of the
    // rows, measured apart.
    malloc_trim(0);
    const int64_t beforeOpening = Bench::ResidentBytes();
    frmQuotaEntries& window = Bench::ShowEntriesWindow();
    ListView* list = window.lstvwQuotaEntries();
    list->repaint();
    const int64_t afterOpening = Bench::ResidentBytes();
    const int openingRows = list->RowCount();
    Bench::ReleaseEntriesWindowRecords(window, recorder);

    QComboBox* lookIn = window.cboLookIn();
    const int scopeIndex = lookIn->findText(QStringLiteral("GENERATED"));
    std::vector<double> perRow;
    double fieldsPerRecord = 0;
    const int32_t runs = std::max(settings.repetitions, 3);
    for (int32_t run = 0; run < runs; ++run) {
        // Free memory the allocator still holds from the records just released is given back,
        // so that the load cannot hide its own growth in it.
        malloc_trim(0);
        const int64_t before = Bench::ResidentBytes();
        lookIn->setCurrentIndex(scopeIndex);  // the administrator's choice: LoadUsers
        list->repaint();
        const int64_t after = Bench::ResidentBytes();

        const int rows = list->RowCount();
        if (rows != users) {
            result.notes.push_back("the list shows " + std::to_string(rows) + " rows for " +
                                   std::to_string(users) + " accounts");
        }
        perRow.push_back(static_cast<double>(after - before) / std::max(rows, 1));
        if (run == 0) {
            int64_t fields = 0;
            const std::shared_ptr<colUsers> records = window.Users();
            for (const colUsers::Record& record : *records) {
                fields += FieldBytes(*record);
            }
            fieldsPerRecord = static_cast<double>(fields) / std::max(records->Count(), 1);
        }
        Bench::ReleaseEntriesWindowRecords(window, recorder);
    }

    result.seconds = Bench::Median(perRow);
    result.baselineSeconds = fieldsPerRecord;
    result.subjectDetail =
        "at the window's opening " +
        std::to_string((afterOpening - beforeOpening) / std::max(openingRows, 1)) + " B";
    recorder.MoveToNotes(result);
    return result;
}

}  // namespace

STAVREL_FIGURE("memory per row", MemoryFigure)
