#include "numeric/powell.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace movra {
namespace {

constexpr int kItMax = 200;          // iterations of brent
constexpr double kLineTol = 2.0e-4;  // relative tolerance of the line search
constexpr double kGold = 1.618034;   // golden ratio, growth of the bracket
constexpr double kGLimit = 100.0;    // largest magnification of a parabolic step
constexpr double kTiny = 1.0e-20;    // keeps the parabola's denominator off zero
constexpr double kCGold = 0.381966;  // golden-section fraction
constexpr double kZeps = 1.0e-10;    // absolute tolerance near x = 0

// Zero for zero, else the square: written so to keep 0 * inf out.
double sq(double y) { return y == 0.0 ? 0.0 : y * y; }

// |a| with the sign of b, b = 0 counting as negative.
double sign_of(double a, double b) { return b > 0.0 ? std::fabs(a) : -std::fabs(a); }

// The date text of `sec` without its newline ("Wed Jun 30 21:49:08 1993").
std::string date_line(long sec) {
  std::string s = date_text(sec);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The iteration line on the console and the log, its row to the hook, and
// while iter <= 3 the forecast of the end of the run.
void report_iteration(const nr::Vector& x, int nx, int iter, double fret, PowellIo& io,
                      const Progress& out) {
  int n = nx;
  const nr::Vector& p = io.shown ? io.shown(x, nx, &n) : x;
  io.last_time = io.curr_time;
  io.curr_time = io.clock();
  const long step_sec = io.curr_time.sec - io.last_time.sec;
  const long total_sec = io.curr_time.sec - io.start_time.sec;

  out.print("\nPowell iter=%d -2*LL=%.12f %ld sec. %ld sec.", iter, fret, step_sec, total_sec);
  out.flush();
  for (int i = 1; i <= n; ++i) out.print(" %d %.12f", i, p[i]);
  out.print("\n");
  out.flush();
  if (io.on_iteration) io.on_iteration(iter, fret, total_sec, p, n);

  if (iter > 3) return;
  const std::string strcurr = date_line(io.curr_time.sec);
  out.print("\nConsidering the time needed for this last iteration #%d: %ld seconds,\n", iter,
            step_sec);
  for (int niter = 10; niter <= 30; niter += 10) {
    const long forecast_sec = io.curr_time.sec + (niter - iter) * step_sec;
    const std::string strfor = date_line(forecast_sec);
    const std::string left = asc_diff_time(forecast_sec - io.curr_time.sec);
    out.print(
        "   - if your program needs %d iterations to converge, convergence will be \n"
        "   reached in %s or\n   on %s (current time is %s);\n",
        niter, left.c_str(), strfor.c_str(), strcurr.c_str());
  }
  out.flush();
}

}  // namespace

LineWork make_line_work(int n) {
  LineWork w;
  w.ncom = n;
  w.pcom = nr::vector(1, n);
  w.xicom = nr::vector(1, n);
  w.xt = nr::vector(1, n);
  return w;
}

PowellEnd powell(nr::Vector& p, nr::Matrix& xi, int n, double ftol, int* iter, double* fret,
                 const Objective& func, PowellIo& io, const Progress& out) {
  nr::Vector pt = nr::vector(1, n);
  nr::Vector ptt = nr::vector(1, n);
  nr::Vector xit = nr::vector(1, n);
  LineWork line = make_line_work(n);

  *fret = func(p.data());
  for (int j = 1; j <= n; ++j) pt[j] = p[j];
  for (*iter = 1;; ++(*iter)) {
    const double fp = *fret;
    int ibig = 0;
    double del = 0.0;  // the largest decrease along one direction
    report_iteration(p, n, *iter, *fret, io, out);

    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) xit[j] = xi[j][i];
      const double fptt = *fret;
      out.print("%d", i);
      out.flush();
      linmin(p, xit, n, fret, func, line, out);
      if (std::fabs(fptt - *fret) > del) {
        del = std::fabs(fptt - *fret);
        ibig = i;
      }
    }

    PowellEnd end;
    const double scale = std::fabs(fp) + std::fabs(*fret);
    end.relative_change = scale == 0.0 ? 0.0 : 2.0 * std::fabs(fp - *fret) / scale;
    if (2.0 * std::fabs(fp - *fret) <= ftol * (std::fabs(fp) + std::fabs(*fret))) return end;
    if (*iter == kPowellMaxIterations) {
      end.stop = PowellStop::kIterationLimit;
      return end;
    }

    // The extrapolated point along the overall displacement of this iteration.
    for (int j = 1; j <= n; ++j) {
      ptt[j] = 2.0 * p[j] - pt[j];
      xit[j] = p[j] - pt[j];
      pt[j] = p[j];
    }
    const double fptt = func(ptt.data());
    if (fptt < fp) {
      // Replace the direction of largest decrease by the displacement when
      // the decrease along it is not mostly due to that one direction.
      const double t =
          2.0 * (fp - 2.0 * (*fret) + fptt) * sq(fp - (*fret) - del) - del * sq(fp - fptt);
      if (t < 0.0) {
        linmin(p, xit, n, fret, func, line, out);
        for (int j = 1; j <= n; ++j) {
          xi[j][ibig] = xi[j][n];
          xi[j][n] = xit[j];
        }
      }
    }
  }
}

void linmin(nr::Vector& p, nr::Vector& xi, int n, double* fret, const Objective& func,
            LineWork& work, const Progress& out) {
  work.ncom = n;
  for (int j = 1; j <= n; ++j) {
    work.pcom[j] = p[j];
    work.xicom[j] = xi[j];
  }
  work.nrfunc = &func;
  LineWork* w = &work;
  // Captures one pointer: fits std::function's inline storage, no allocation.
  const Function1 f = [w](double x) { return f1dim(x, *w); };
  double ax = 0.0, xx = 1.0, bx = 0.0, fa = 0.0, fx = 0.0, fb = 0.0;
  mnbrak(&ax, &xx, &bx, &fa, &fx, &fb, f);
  double xmin = 0.0;
  *fret = brent(ax, xx, bx, f, kLineTol, &xmin, out);
  for (int j = 1; j <= n; ++j) {
    xi[j] *= xmin;
    p[j] += xi[j];
  }
}

double f1dim(double x, LineWork& work) {
  for (int j = 1; j <= work.ncom; ++j) work.xt[j] = work.pcom[j] + x * work.xicom[j];
  return (*work.nrfunc)(work.xt.data());
}

void mnbrak(double* ax, double* bx, double* cx, double* fa, double* fb, double* fc,
            const Function1& f) {
  *fa = f(*ax);
  *fb = f(*bx);
  if (*fb > *fa) {
    std::swap(*ax, *bx);
    std::swap(*fa, *fb);
  }
  *cx = *bx + kGold * (*bx - *ax);
  *fc = f(*cx);
  while (*fb > *fc) {
    // Parabolic extrapolation through the three points.
    const double r = (*bx - *ax) * (*fb - *fc);
    const double q = (*bx - *cx) * (*fb - *fa);
    const double m = std::fabs(q - r) > kTiny ? std::fabs(q - r) : kTiny;
    const double s = q - r > 0.0 ? 1.0 : -1.0;
    double u = *bx - ((*bx - *cx) * q - (*bx - *ax) * r) / (2.0 * s * m);
    const double ulim = *bx + kGLimit * (*cx - *bx);
    double fu;
    if ((*bx - u) * (u - *cx) > 0.0) {
      // Between bx and cx: taken as the next point (no early return).
      fu = f(u);
    } else if ((*cx - u) * (u - ulim) > 0.0) {
      fu = f(u);
      if (fu < *fc) {
        *bx = *cx;
        *cx = u;
        u = *cx + kGold * (*cx - *bx);
        *fb = *fc;
        *fc = fu;
        fu = f(u);
      }
    } else if ((u - ulim) * (ulim - *cx) >= 0.0) {
      u = ulim;
      fu = f(u);
    } else {
      u = *cx + kGold * (*cx - *bx);
      fu = f(u);
    }
    *ax = *bx;
    *bx = *cx;
    *cx = u;
    *fa = *fb;
    *fb = *fc;
    *fc = fu;
  }
}

double brent(double ax, double bx, double cx, const Function1& f, double tol, double* xmin,
             const Progress& out) {
  double a = ax < cx ? ax : cx;
  double b = ax > cx ? ax : cx;
  double x = bx, w = bx, v = bx;
  double fx = f(x);
  double fw = fx, fv = fx;
  double d = 0.0, e = 0.0;  // the last step and the one before it
  for (int iter = 1; iter <= kItMax; ++iter) {
    const double xm = 0.5 * (a + b);
    const double tol1 = tol * std::fabs(x) + kZeps;
    const double tol2 = 2.0 * tol1;
    out.print(".");
    out.flush();
    if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) {
      *xmin = x;
      return fx;
    }
    if (std::fabs(e) > tol1) {
      // Trial parabolic fit through x, v and w.
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      const double etemp = e;
      e = d;
      if (std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x)) {
        e = x >= xm ? a - x : b - x;
        d = kCGold * e;
      } else {
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = sign_of(tol1, xm - x);
      }
    } else {
      e = x >= xm ? a - x : b - x;
      d = kCGold * e;
    }
    const double u = std::fabs(d) >= tol1 ? x + d : x + sign_of(tol1, d);
    const double fu = f(u);
    if (fu <= fx) {
      if (u >= x) {
        a = x;
      } else {
        b = x;
      }
      v = w;
      w = x;
      x = u;
      fv = fw;
      fw = fx;
      fx = fu;
    } else {
      if (u < x) {
        a = u;
      } else {
        b = u;
      }
      if (fu <= fw || w == x) {
        v = w;
        w = u;
        fv = fw;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  nr::nrerror("Too many iterations in brent");
}

}  // namespace movra
