# Mixes the encoded calls in the current folder into the golden inputs (see make_corpus.sh).
import wave, struct, random, math, sys
def read(name):
    w = wave.open(name); n = w.getnframes(); r = w.getframerate()
    d = struct.unpack('<%dh' % n, w.readframes(n)); return r, [x/32768.0 for x in d]
def resample(x, rin, rout):
    if rin == rout: return x
    n = int(len(x)*rout/rin); out=[]
    for i in range(n):
        t = i*rin/rout; k=int(t); f=t-k
        a = x[k] if k < len(x) else 0; b = x[k+1] if k+1 < len(x) else 0
        out.append(a+(b-a)*f)
    return out
def lowpass(x, rate, corner):
    a = math.exp(-2*math.pi*corner/rate); y=0; out=[]
    for v in x:
        y = (1-a)*v + a*y; out.append(y)
    m = max(abs(v) for v in out) or 1
    return [v*0.5/m for v in out]
def build(out, rate, parts, snr_db, seed, corner=None, gap=0.4):
    rnd = random.Random(seed); sig=[]
    for p in parts:
        r, x = read(p); x = resample(x, r, rate)
        if corner and p.startswith('p'): x = lowpass(x, rate, corner)
        sig += [0.0]*int(gap*rate) + x
    sig += [0.0]*int(gap*rate)
    p = sum(v*v for v in sig)/len(sig)
    sigma = math.sqrt(p/(10**(snr_db/10))) if snr_db is not None else 0
    w = wave.open(out, 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b''.join(struct.pack('<h', max(-32767, min(32767, int(32767*(v+rnd.gauss(0, sigma)))))) for v in sig))
allp = ['p1200.wav','fms1.wav','z1.wav','p512.wav','c1.wav','fms2.wav','p2400.wav','z2.wav']
build('mixed_clean_11025.wav', 11025, allp, None, 1)
build('mixed_noisy_11025.wav', 11025, allp, 12, 2)
build('mixed_noisier_22050.wav', 22050, allp, 6, 3)
build('mixed_44100.wav', 44100, allp, 20, 4)
build('mixed_bad_11025.wav', 11025, allp, 4, 6)
build('line_11025.wav', 11025, ['p512.wav','p1200.wav','p2400.wav'], 15, 5, corner=300)
