// Page unit tests wait for what they expect; on a loaded machine a render can take longer than
// testing-library's one-second default, so the waits get room without changing what they check.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 10_000 });
