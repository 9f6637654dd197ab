#include "JpegDecoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// libjpeg's error manager, extended with the place to jump back to.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jumpBack;
    char message[JMSG_LENGTH_MAX];
};

void recordMessage(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
}

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    recordMessage(cinfo);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jumpBack, 1);
}

void emitMessage(j_common_ptr cinfo, int level) {
    // Level -1 is a corrupt-data warning; higher levels are trace output.
    if (level < 0) {
        recordMessage(cinfo);
        std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jumpBack, 1);
    }
}

void outputNothing(j_common_ptr) {}

// Everything libjpeg needs for one decompression. Only plain data lives here.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    bool ready = false; // created and reading from memory

    explicit Decompressor(const QByteArray& data) {
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = errorExit;
        err.pub.emit_message = emitMessage;
        err.pub.output_message = outputNothing;
        err.message[0] = '\0';
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
        const auto size = static_cast<unsigned long>(data.size());
        ready = guarded([this, bytes, size] {
            jpeg_create_decompress(&cinfo);
            jpeg_mem_src(&cinfo, bytes, size);
        });
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Runs libjpeg calls; false when libjpeg gave up (the message is in err.message). The jump
    // back lands here, so it never crosses a frame that owns anything: step must keep only
    // plain values on its stack.
    template <typename Step> bool guarded(const Step& step) {
        if (setjmp(err.jumpBack)) return false;
        step();
        return true;
    }

    QString message() const { return QString::fromLocal8Bit(err.message); }
};

} // namespace

JpegHeader readJpegHeader(const QByteArray& data) {
    JpegHeader header;
    if (data.isEmpty()) {
        header.error = QStringLiteral("Empty input file");
        return header;
    }
    Decompressor d(data);
    if (!d.ready || !d.guarded([&d] { jpeg_read_header(&d.cinfo, TRUE); })) {
        header.error = d.message();
        return header;
    }
    header.valid = true;
    header.width = static_cast<int>(d.cinfo.image_width);
    header.height = static_cast<int>(d.cinfo.image_height);
    header.components = d.cinfo.num_components;
    header.precision = d.cinfo.data_precision;
    header.progressive = d.cinfo.progressive_mode != 0;
    header.arithmetic = d.cinfo.arith_code != 0;
    return header;
}

QImage decodeJpeg(const QByteArray& data, QString* error) {
    auto fail = [error](const QString& message) {
        if (error) *error = message;
        return QImage();
    };
    if (data.isEmpty()) return fail(QStringLiteral("Empty input file"));
    Decompressor d(data);
    if (!d.ready || !d.guarded([&d] { jpeg_read_header(&d.cinfo, TRUE); })) return fail(d.message());
    // The frame header alone can claim up to 65535 x 65535 pixels (12 GiB as RGB, more for the
    // coefficients of a progressive picture): refuse such a picture before libjpeg or we allocate
    // anything for it, and keep libjpeg's own buffers within a bound as well.
    const qint64 pictureBytes = qint64(d.cinfo.image_width) * qint64(d.cinfo.image_height) * 3;
    if (pictureBytes > kMaxPictureBytes) return fail(QStringLiteral("Picture too large"));
    const bool started = d.guarded([&d] {
        d.cinfo.mem->max_memory_to_use = static_cast<long>(2 * kMaxPictureBytes);
        d.cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&d.cinfo);
    });
    if (!started) return fail(d.message());
    if (d.cinfo.output_components != 3)
        return fail(QStringLiteral("Unsupported number of colour components"));

    QImage image(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height),
                 QImage::Format_RGB888);
    if (image.isNull()) return fail(QStringLiteral("Picture too large"));
    unsigned char* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const bool finished = d.guarded([&d, bits, stride] {
        while (d.cinfo.output_scanline < d.cinfo.output_height) {
            JSAMPROW row = bits + stride * static_cast<qsizetype>(d.cinfo.output_scanline);
            jpeg_read_scanlines(&d.cinfo, &row, 1);
        }
        jpeg_finish_decompress(&d.cinfo);
    });
    if (!finished) return fail(d.message());
    if (error) error->clear();
    return image;
}
