"""Template matching by normalised squared difference, with numpy.

score(x, y) = sum (I[y+v, x+u] - T[v, u])^2 / sqrt(sum I[y+v, x+u]^2 * sum T^2), taken as 1 where it
would exceed 1 or where either sum of squares is 0 (the way OpenCV's TM_SQDIFF_NORMED caps it).
0 is a perfect match. One score for every position where the template lies wholly inside the image.
"""
import numpy as np


def smooth_size(n):
    """The smallest m >= n with no prime factor above 5: sizes the FFT handles fast."""
    m = n
    while True:
        k = m
        for p in (2, 3, 5):
            while k % p == 0:
                k //= p
        if k == 1:
            return m
        m += 1


def sqdiff_normed(image, templ):
    """The score map, (H - h + 1) x (W - w + 1), of templ (h x w) over image (H x W), both 2-D."""
    image = np.asarray(image, dtype=np.float64)
    templ = np.asarray(templ, dtype=np.float64)
    H, W = image.shape
    h, w = templ.shape
    if h > H or w > W or h == 0 or w == 0:
        raise ValueError(f"a {w} x {h} template does not fit in a {W} x {H} image")
    rows, cols = H - h + 1, W - w + 1

    # Window sums of I^2 from an integral image (exact for 8-bit pixels: the totals stay below 2^53).
    integral = np.zeros((H + 1, W + 1))
    integral[1:, 1:] = np.square(image).cumsum(0).cumsum(1)
    window = (integral[h:, w:] - integral[:-h, w:] - integral[h:, :-w] + integral[:-h, :-w])

    # Sum of I * T for every window: a correlation by FFT. A size of at least H x W never wraps a
    # valid window, since y + v <= H - 1.
    shape = (smooth_size(H), smooth_size(W))
    cross = np.fft.irfft2(np.fft.rfft2(image, shape) * np.conj(np.fft.rfft2(templ, shape)), shape)
    cross = cross[:rows, :cols]

    templ_energy = float(np.square(templ).sum())
    num = np.maximum(window - 2.0 * cross + templ_energy, 0.0)
    den = np.sqrt(np.maximum(window, 0.0) * templ_energy)
    score = np.ones_like(num)
    np.divide(num, den, out=score, where=den > 0)
    return np.minimum(score, 1.0)


def best_match(image, templ):
    """(score, x, y) of the best (lowest) score, x and y the template's top-left corner in the
    image; the first in row order on a tie."""
    score = sqdiff_normed(image, templ)
    y, x = np.unravel_index(np.argmin(score), score.shape)
    return float(score[y, x]), int(x), int(y)
