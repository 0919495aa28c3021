#pragma once
// Everything the foundation library offers.
#include <stolvar/CStreamHelper.h>
#include <stolvar/DataChunk.h>
#include <stolvar/FileStream.h>
#include <stolvar/FileSystem.h>
#include <stolvar/Handle.h>
#include <stolvar/IAsynStreamSink.h>
#include <stolvar/ICache.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Memory.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Perf.h>
#include <stolvar/Profile.h>
#include <stolvar/Stream.h>
#include <stolvar/Trace.h>
#include <stolvar/autostring.h>
