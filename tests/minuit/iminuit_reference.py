#!/usr/bin/python3
"""Runs MINUIT2 (Debian's python3-iminuit) on the minimiser's validation cases.

Usage: iminuit_reference.py CASES RESULTS
CASES holds, per case, a line "case NAME TOLERANCE N NCALL" (NCALL 0: MINUIT's default) and N lines "START STEP LOWER UPPER"
(lower == upper == 0: no limits), optionally followed by a line "at V1 .. VN": a point at which
MINUIT2's HESSE is run as well. RESULTS receives, per case, the line
"result NAME VALID FVAL EDM NFCN N", then a line of the N values, a line of the N errors of
MIGRAD and a line of the N HESSE errors at the given point (MIGRAD's errors again without one).
Every function here is the twin of one in test_functions.h.
"""
import math
import sys

import numpy as np
from iminuit import Minuit


def make_quadratic(mu, sigma, corr):
    mu = np.array(mu, dtype=float)
    sigma = np.array(sigma, dtype=float)
    cov = np.outer(sigma, sigma) * np.array(corr, dtype=float)
    prec = np.linalg.inv(cov)

    def f(x):
        d = np.asarray(x) - mu
        return float(d @ prec @ d)
    return f


quadratic4 = make_quadratic([1.0, -2.0, 0.5, 3.0], [1.0, 2.0, 0.5, 3.0],
                            [[1.0, 0.8, -0.3, 0.2], [0.8, 1.0, -0.1, 0.5],
                             [-0.3, -0.1, 1.0, -0.4], [0.2, 0.5, -0.4, 1.0]])

_n66 = 66
quadratic66 = make_quadratic([2.0 * math.sin(i + 1.0) for i in range(_n66)],
                             [0.5 + 0.25 * ((i + 1) % 7) for i in range(_n66)],
                             [[0.6 ** abs(i - j) for j in range(_n66)] for i in range(_n66)])


def rosenbrock(x):
    return (1.0 - x[0]) ** 2 + 100.0 * (x[1] - x[0] ** 2) ** 2


def wood(x):
    x1, x2, x3, x4 = x
    return (100.0 * (x2 - x1 * x1) ** 2 + (1.0 - x1) ** 2 + 90.0 * (x4 - x3 * x3) ** 2 + (1.0 - x3) ** 2
            + 10.1 * ((x2 - 1.0) ** 2 + (x4 - 1.0) ** 2) + 19.8 * (x2 - 1.0) * (x4 - 1.0))


def powell_singular(x):
    x1, x2, x3, x4 = x
    return (x1 + 10.0 * x2) ** 2 + 5.0 * (x3 - x4) ** 2 + (x2 - 2.0 * x3) ** 4 + 10.0 * (x1 - x4) ** 4


def at_limit(x):
    return (x[0] - 2.0) ** 2 + (x[1] - 1.0) ** 2 + 0.5 * x[0] * x[1]


def bounded_far(x):
    a = (x[0] - 3.0) / 0.5
    b = (x[1] + 2.0) / 1.5
    return a * a + b * b + 0.6 * a * b


FUNCTIONS = {f.__name__: f for f in (rosenbrock, wood, powell_singular, at_limit, bounded_far)}
FUNCTIONS["quadratic4"] = quadratic4
FUNCTIONS["quadratic66"] = quadratic66


def read_cases(path):
    cases = []
    with open(path) as fh:
        lines = [ln.split() for ln in fh if ln.strip()]
    i = 0
    while i < len(lines):
        head = lines[i]
        if head[0] != "case":
            raise ValueError("expected a case line, got %r" % head)
        name, tol, n, ncall = head[1], float(head[2]), int(head[3]), int(head[4])
        params = [tuple(float(v) for v in lines[i + 1 + k]) for k in range(n)]
        i += 1 + n
        at = None
        if i < len(lines) and lines[i][0] == "at":
            at = [float(v) for v in lines[i][1:]]
            i += 1
        cases.append((name, tol, params, ncall, at))
    return cases


def setup(name, tol, params, start):
    m = Minuit(FUNCTIONS[name], np.array(start, dtype=float))
    m.errordef = Minuit.LEAST_SQUARES  # UP = 1
    m.strategy = 1
    m.tol = tol
    m.errors = [p[1] for p in params]
    m.limits = [(p[2], p[3]) if not (p[2] == 0.0 and p[3] == 0.0) else (-np.inf, np.inf) for p in params]
    return m


def run(name, tol, params, ncall=0):
    m = setup(name, tol, params, [p[0] for p in params])
    m.migrad(ncall=ncall if ncall > 0 else None)
    return m


def hesse_errors(name, tol, params, at):
    m = setup(name, tol, params, at)
    m.hesse()
    return list(m.errors)


def main():
    cases = read_cases(sys.argv[1])
    with open(sys.argv[2], "w") as out:
        for name, tol, params, ncall, at in cases:
            m = run(name, tol, params, ncall)
            herr = hesse_errors(name, tol, params, at) if at is not None else list(m.errors)
            out.write("result %s %d %r %r %d %d\n" % (name, 1 if m.valid else 0, float(m.fval),
                                                    float(m.fmin.edm), m.nfcn, len(params)))
            out.write(" ".join(repr(float(v)) for v in m.values) + "\n")
            out.write(" ".join(repr(float(v)) for v in m.errors) + "\n")
            out.write(" ".join(repr(float(v)) for v in herr) + "\n")


if __name__ == "__main__":
    main()
