#include "repair/NalStatistic.h"

namespace {

struct TRow {
    const char* Label;
    TH264NALUnitType Type;
};

// The counters in the order of the text; the slice line (counter 0) sums the plain slices and the five kinds.
constexpr TRow Rows[] = {
    {"Slices                 : ", frt_Slice},
    {"    I-Slices           : ", frt_I_Slice},
    {"    P-Slices           : ", frt_P_Slice},
    {"    B-Slices           : ", frt_B_Slice},
    {"    SP-Slices          : ", frt_SP_Slice},
    {"    SI-Slices          : ", frt_SI_Slice},
    {"Data Partition A       : ", frt_data_partition_A},
    {"Data Partition B       : ", frt_data_partition_B},
    {"Data Partition C       : ", frt_data_partition_C},
    {"IDR Picture            : ", frt_IDR_picture},
    {"SEI                    : ", frt_SEI},
    {"Sequence Parameter Set : ", frt_SeqParameterSet},
    {"Picture Parameter Set  : ", frt_PicParameterSet},
    {"AUD                    : ", frt_AUD},
    {"End of Sequence        : ", frt_EndOfSequence},
    {"End of Stream          : ", frt_EndOfStream},
    {"Filler                 : ", frt_Filler},
    {"Seq. Param. Set Ext.   : ", frt_SeqParameterSetExt},
};
constexpr int RowCount = static_cast<int>(sizeof(Rows) / sizeof(Rows[0]));
static_assert(RowCount + 1 == TNalStatistic::CounterCount, "one further counter for the other kinds");

int IndexOf(TH264NALUnitType Type)
{
    for (int i = 0; i < RowCount; ++i)
        if (Rows[i].Type == Type)
            return i;
    return RowCount;
}

} // namespace

void TNalStatistic::ClearNalStatistic()
{
    counters_.fill(0);
    fillerBytes_ = 0;
}

void TNalStatistic::CountUnit(TH264NALUnitType Type, int64_t Size)
{
    ++counters_[static_cast<size_t>(IndexOf(Type))];
    if (Type == frt_I_Slice || Type == frt_P_Slice || Type == frt_B_Slice || Type == frt_SP_Slice || Type == frt_SI_Slice)
        ++counters_[0];
    if (Type == frt_Filler && Size > 0)
        fillerBytes_ += Size;
}

int64_t TNalStatistic::Count(TH264NALUnitType Type) const
{
    return counters_[static_cast<size_t>(IndexOf(Type))];
}

void TNalStatistic::NalStatisticText(QString& Text) const
{
    Text = QStringLiteral("---------  NAL Unit Type Statistic  ---------\r\n");
    for (int i = 0; i < RowCount; ++i)
        Text += QString::fromLatin1(Rows[i].Label) + QString::number(counters_[static_cast<size_t>(i)]) + QStringLiteral("\r\n");
}
