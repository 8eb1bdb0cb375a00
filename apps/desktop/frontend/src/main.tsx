import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { reportVisibility } from './lib/bridge';
import { MainLayout } from './shell/MainLayout';
import './styles.css';

reportVisibility();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <MainLayout />
  </StrictMode>,
);
