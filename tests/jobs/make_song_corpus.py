#!/usr/bin/env python3
"""Songs shaped like the music people have, for the corpus test.

Each song is made with ffmpeg from its test sources; what ffmpeg cannot
write (APEv2 tags, a WAV whose bext and INFO chunks come before "fmt ", a
picture inside Vorbis comments) is put together here byte by byte.

  make_song_corpus.py --list         one line per case: <name> TAB <expectation>
  make_song_corpus.py DIR NAME       makes that case's song in DIR and prints its path

Expectations:
  road        it goes the whole way: read, drawn, cut into a ringtone
  short       it is read and drawn, but is shorter than any ringtone (1 s)
  unreadable  it cannot be read: the transcode must fail

To add a case, add one line to CASES below.
"""
import base64
import os
import struct
import subprocess
import sys
import tempfile

TITLE = "Lune d\u2019\u00e9t\u00e9 \u2013 \u6b4c \u266a"
ARTIST = "Zo\u00eb & the \u00d8resund Quartet"
ALBUM = "Nuits \u00e0 Z\u00fcrich"
TAGS = ["-metadata", "title=" + TITLE, "-metadata", "artist=" + ARTIST,
        "-metadata", "album=" + ALBUM, "-metadata", "date=2009", "-metadata", "track=3/12",
        "-metadata", "genre=Pop"]


def ffmpeg(*args):
    cmd = ["ffmpeg", "-nostdin", "-v", "error", "-y", *args]
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        sys.exit("ffmpeg failed (%d): %s\n%s" % (done.returncode, " ".join(cmd),
                                                 done.stdout.decode(errors="replace")))


def tone(seconds, rate=44100, layout="stereo"):
    """lavfi input options: a tone that swells and fades, in `layout`."""
    source = ("aevalsrc=0.4*sin(2*PI*440*t)*(0.6+0.4*sin(PI*t/3)):s=%d:d=%s" % (rate, seconds)
              if seconds <= 120 else "sine=frequency=330:sample_rate=%d:duration=%s" % (rate, seconds))
    return ["-f", "lavfi", "-i", source + ",aformat=channel_layouts=" + layout]


def cover(work, ext):
    """A 320x320 front cover picture."""
    path = os.path.join(work, "cover." + ext)
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x320:rate=1", "-frames:v", "1", path)
    return path


def pcm(work, seconds, rate, channels):
    """Raw 16-bit little-endian samples of the tone."""
    path = os.path.join(work, "samples.raw")
    layout = {1: "mono", 2: "stereo"}[channels]
    ffmpeg(*tone(seconds, rate, layout), "-f", "s16le", "-c:a", "pcm_s16le", path)
    with open(path, "rb") as f:
        return f.read()


def chunk(tag, body):
    """A RIFF chunk, with the pad byte an odd size needs."""
    return tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def wav_file(out, chunks):
    body = b"WAVE" + b"".join(chunks)
    with open(out, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def ape_tag(items):
    """An APEv2 tag with header and footer."""
    fields = b"".join(struct.pack("<II", len(v.encode()), 0) + k.encode() + b"\0" + v.encode()
                      for k, v in items)
    size = len(fields) + 32

    def frame(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size, len(items), flags) + b"\0" * 8

    return frame(0xA0000000) + fields + frame(0x80000000)


def id3v1(title, artist, album, year, track, genre):
    def text(s, n):
        return s.encode("latin-1", "replace")[:n].ljust(n, b"\0")

    return (b"TAG" + text(title, 30) + text(artist, 30) + text(album, 30) + text(year, 4)
            + text("", 28) + b"\0" + bytes([track, genre]))


def flac_picture(path):
    """A FLAC picture block (front cover), as Vorbis comments carry it."""
    with open(path, "rb") as f:
        data = f.read()
    mime, description = b"image/jpeg", b"Cover (front)"
    block = (struct.pack(">I", 3) + struct.pack(">I", len(mime)) + mime
             + struct.pack(">I", len(description)) + description
             + struct.pack(">IIIII", 320, 320, 24, 0, len(data)) + data)
    return base64.b64encode(block).decode()


# ---- the cases ----

def id3v23_cover(out, work):
    ffmpeg(*tone(20), "-i", cover(work, "jpg"), "-map", "0", "-map", "1", "-c:a", "libmp3lame",
           "-b:a", "128k", "-c:v", "copy", "-id3v2_version", "3", *TAGS,
           "-metadata:s:v", "title=Album cover", "-metadata:s:v", "comment=Cover (front)", out)


def id3v24_cover_chapters(out, work):
    chapters = os.path.join(work, "chapters.txt")
    with open(chapters, "w") as f:
        f.write(";FFMETADATA1\n")
        for i, (start, end) in enumerate([(0, 8000), (8000, 20000)]):
            f.write("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%d\nEND=%d\ntitle=Part %d\n" % (start, end, i + 1))
    ffmpeg(*tone(20), "-i", cover(work, "png"), "-i", chapters, "-map", "0", "-map", "1",
           "-map_chapters", "2", "-c:a", "libmp3lame", "-b:a", "192k", "-c:v", "copy",
           "-id3v2_version", "4", *TAGS, "-metadata:s:v", "comment=Cover (front)", out)


def id3v1_only(out, work):
    ffmpeg(*tone(15), "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0",
           "-write_id3v1", "1", "-metadata", "title=Plain old tag", "-metadata", "artist=Somebody", out)


def apev2_and_id3v1(out, work):
    ffmpeg(*tone(15), "-c:a", "libmp3lame", "-b:a", "160k", "-id3v2_version", "0", "-write_xing", "0", out)
    with open(out, "ab") as f:
        f.write(ape_tag([("Title", TITLE), ("Artist", ARTIST), ("Album", ALBUM), ("Year", "2009"),
                         ("Track", "3")]))
        f.write(id3v1("Lune d'ete", "Zoe", "Nuits", "2009", 3, 13))


def itunes_cover_first(out, work):
    # The cover comes first twice over: as a one-picture track before the
    # audio, and as the "covr" picture of the iTunes tags.
    pic = cover(work, "jpg")
    ffmpeg("-i", pic, *tone(20), "-map", "0:v", "-map", "1:a", "-map", "0:v", "-c:v", "copy",
           "-disposition:v:0", "0", "-disposition:v:1", "attached_pic", "-c:a", "aac", "-b:a", "128k",
           *TAGS, "-metadata", "album_artist=" + ARTIST, "-brand", "M4A ", "-f", "mp4", out)


def wma_tags(out, work):
    ffmpeg(*tone(20), "-c:a", "wmav2", "-b:a", "96k", *TAGS, out)


def vorbis_comments_cover(out, work):
    ffmpeg(*tone(20), "-c:a", "libvorbis", "-q:a", "3", *TAGS,
           "-metadata", "METADATA_BLOCK_PICTURE=" + flac_picture(cover(work, "jpg")), out)


def opus_in_ogg(out, work):
    ffmpeg(*tone(15, 48000), "-c:a", "libopus", "-b:a", "64k", *TAGS, out)


def flac_cover_24bit(out, work):
    # 24-bit 96 kHz FLAC with Vorbis comments and a front cover picture block,
    # as rippers make it.
    ffmpeg(*tone(20, 96000), "-i", cover(work, "jpg"), "-map", "0", "-map", "1", "-c:a", "flac",
           "-sample_fmt", "s32", "-bits_per_raw_sample", "24", "-c:v", "copy", "-disposition:v", "attached_pic",
           *TAGS, "-metadata:s:v", "comment=Cover (front)", out)


def opus_file(out, work):
    # A .opus file: Opus in Ogg at 48 kHz, mono, with its pre-skip.
    ffmpeg(*tone(15, 48000, "mono"), "-c:a", "libopus", "-b:a", "48k", *TAGS, "-f", "opus", out)


def aiff_tags(out, work):
    # Big-endian PCM with an ID3 chunk, as macOS tools write it.
    ffmpeg(*tone(15), "-c:a", "pcm_s16be", "-write_id3v2", "1", *TAGS, out)


def aifc_24bit(out, work):
    ffmpeg(*tone(15, 48000), "-c:a", "pcm_s24be", "-f", "aiff", out)


def alac_m4a_cover(out, work):
    # Apple Lossless in an .m4a with iTunes tags and a cover.
    ffmpeg(*tone(20), "-i", cover(work, "png"), "-map", "0", "-map", "1", "-c:a", "alac", "-c:v", "copy",
           "-disposition:v", "attached_pic", *TAGS, out)


def wav_bext_info_first(out, work):
    # Broadcast-style: bext and LIST/INFO before "fmt ", an odd-sized chunk
    # with its pad byte, and an "id3 " chunk after the samples.
    samples = pcm(work, 15, 44100, 2)
    bext = (b"A walk in the park".ljust(256, b"\0") + b"Velmora tests".ljust(32, b"\0")
            + b"REF-0001".ljust(32, b"\0") + b"2009-06-01" + b"12:00:00" + struct.pack("<II", 0, 0)
            + struct.pack("<H", 1) + b"\0" * 64 + b"\0" * 190 + b"A=PCM,F=44100,W=16,M=stereo\r\n")
    info = b"INFO" + chunk(b"INAM", TITLE.encode() + b"\0") + chunk(b"IART", ARTIST.encode() + b"\0")
    fmt = struct.pack("<HHIIHH", 1, 2, 44100, 44100 * 4, 4, 16)
    wav_file(out, [chunk(b"bext", bext), chunk(b"LIST", info), chunk(b"junk", b"odd"),
                   chunk(b"fmt ", fmt), chunk(b"data", samples), chunk(b"id3 ", b"ID3\x04\0\0\0\0\0\0")])


def wav_extensible_16bit(out, work):
    samples = pcm(work, 15, 44100, 2)
    subformat_pcm = bytes.fromhex("0100000000001000800000aa00389b71")
    fmt = (struct.pack("<HHIIHH", 0xFFFE, 2, 44100, 44100 * 4, 4, 16)
           + struct.pack("<HHI", 22, 16, 0x3) + subformat_pcm)
    wav_file(out, [chunk(b"fmt ", fmt), chunk(b"data", samples)])


def wav(codec, rate, layout, seconds=15):
    def make(out, work):
        ffmpeg(*tone(seconds, rate, layout), "-c:a", codec, *TAGS, out)
    return make


def aac_51_m4a(out, work):
    ffmpeg(*tone(20, 48000, "5.1"), "-c:a", "aac", "-b:a", "256k", *TAGS, out)


def vbr_mp3_8k_mono(out, work):
    ffmpeg(*tone(20, 8000, "mono"), "-c:a", "libmp3lame", "-q:a", "6", "-write_xing", "1", *TAGS, out)


def adts_aac(out, work):
    ffmpeg(*tone(20, 22050), "-c:a", "aac", "-b:a", "64k", "-f", "adts", out)


def mp4_video_first(out, work):
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=20", *tone(20),
           "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "aac", *TAGS, "-shortest", out)


def tagged_mp3(seconds, rate=44100, layout="stereo", bitrate="128k"):
    def make(out, work):
        ffmpeg(*tone(seconds, rate, layout), "-c:a", "libmp3lame", "-b:a", bitrate, *TAGS, out)
    return make


def silence(out, work):
    ffmpeg("-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "20", "-c:a", "libmp3lame",
           "-b:a", "128k", *TAGS, out)


def video_without_audio(out, work):
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=5", "-c:v", "mpeg4", out)


# name, file name, expectation, maker
CASES = [
    ("id3v23_cover", "ID3v2.3 with cover.mp3", "road", id3v23_cover),
    ("id3v24_cover_chapters", "ID3v2.4 with cover and chapters.mp3", "road", id3v24_cover_chapters),
    ("id3v1", "ID3v1 only.mp3", "road", id3v1_only),
    ("apev2_id3v1", "APEv2 and ID3v1.mp3", "road", apev2_and_id3v1),
    ("itunes_cover_first", "iTunes tags, cover first.m4a", "road", itunes_cover_first),
    ("wma_tags", "WMA with tags.wma", "road", wma_tags),
    ("vorbis_comments_cover", "Vorbis comments with cover.ogg", "road", vorbis_comments_cover),
    ("opus_ogg", "Opus in Ogg.ogg", "road", opus_in_ogg),
    ("flac_cover_24bit", "24-bit 96 kHz with cover.flac", "road", flac_cover_24bit),
    ("opus_file", "Opus mono.opus", "road", opus_file),
    ("aiff_tags", "AIFF with tags.aiff", "road", aiff_tags),
    ("aifc_24bit", "24-bit 48 kHz.aif", "road", aifc_24bit),
    ("alac_m4a_cover", "Apple Lossless with cover.m4a", "road", alac_m4a_cover),
    ("wav_bext_info", "bext and INFO before fmt.wav", "road", wav_bext_info_first),
    ("wav_extensible", "extensible 16-bit.wav", "road", wav_extensible_16bit),
    ("wav_8bit_8k_mono", "8-bit 8 kHz mono.wav", "road", wav("pcm_u8", 8000, "mono")),
    ("wav_24bit_96k", "24-bit 96 kHz.wav", "road", wav("pcm_s24le", 96000, "stereo")),
    ("wav_float_48k", "float 48 kHz.wav", "road", wav("pcm_f32le", 48000, "stereo")),
    ("wav_51_22k", "5.1 at 22.05 kHz.wav", "road", wav("pcm_s16le", 22050, "5.1")),
    ("aac_51_m4a", "5.1 AAC.m4a", "road", aac_51_m4a),
    ("vbr_mp3_8k_mono", "VBR 8 kHz mono.mp3", "road", vbr_mp3_8k_mono),
    ("adts_aac", "raw ADTS.aac", "road", adts_aac),
    ("mp4_video_first", "video first.mp4", "road", mp4_video_first),
    ("mp3_48k_mono", "48 kHz mono.mp3", "road", tagged_mp3(15, 48000, "mono", "96k")),
    ("non_ascii_name", "Zo\u00eb \u2013 \u6b4c\u00e9t\u00e9 \u266a \U0001F3B5.mp3", "road", tagged_mp3(12)),
    ("shell_hostile_name", "-x $(touch PWNED) `id`; a&b | 'q' \"dq\" *?[1] #!.mp3", "road", tagged_mp3(12)),
    ("silence", "Silence.mp3", "road", silence),
    ("shorter_than_a_second", "Blip.mp3", "short", tagged_mp3(0.4)),
    ("one_hour", "One hour.mp3", "road", tagged_mp3(3600, 22050, "mono", "32k")),
    ("video_without_audio", "No sound.mp4", "unreadable", video_without_audio),
]


def main(argv):
    if argv[1:] == ["--list"]:
        for name, _, expect, _ in CASES:
            print("%s\t%s" % (name, expect))
        return 0
    if len(argv) != 3:
        sys.exit(__doc__)
    folder, wanted = argv[1], argv[2]
    for name, file_name, _, make in CASES:
        if name == wanted:
            out = os.path.join(folder, file_name)
            with tempfile.TemporaryDirectory(dir=folder) as work:
                make(out, work)
            print(out)
            return 0
    sys.exit("no such case: " + wanted)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
