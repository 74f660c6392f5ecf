#include "toolkit/PesConsumer.h"

TTSPesConsumer::~TTSPesConsumer()
{
    if (pesReader_)
        pesReader_->UnregisterReader(this);
}

void TTSPesConsumer::SetTSPesReader(TTSPesReader* Reader)
{
    if (Reader == pesReader_)
        return;
    if (pesReader_)
        pesReader_->UnregisterReader(this);
    pesReader_ = Reader;
    if (pesReader_)
        pesReader_->RegisterReader(this);
    TSPesReaderChanged();
}

void TTSPesConsumer::DetachPesReader(TTSPesReader* Reader)
{
    if (pesReader_ != Reader)
        return;
    pesReader_ = nullptr;
    TSPesReaderChanged();
}
